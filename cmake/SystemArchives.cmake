# The player's start, before its first event, is mostly the dynamic loader
# relocating and first touching every shared library it needs. A program whose
# REPRISA_LINK_ARCHIVES property is on links the libraries that the system
# also ships as static archives from those; Qt and what it needs come only as
# shared libraries and stay so. Other programs, whose Qt may load the shared
# Xlib itself, link them all shared: one copy of each in a process.
option(REPRISA_LINK_ARCHIVES "Link the player with the static archives of X11, Lua, jemalloc and libdw" ON)

# reprisa_archive(<name> <library> [<what it needs>...]): the imported target
# reprisa::<name> for lib<library>.a.
function(reprisa_archive name library)
    find_library(REPRISA_ARCHIVE_${name} NAMES lib${library}.a REQUIRED)
    add_library(reprisa::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(reprisa::${name} PROPERTIES IMPORTED_LOCATION "${REPRISA_ARCHIVE_${name}}"
                                                      INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

# reprisa_either(<variable> <archive target> <shared library> ...): link items
# that take the archive for programs with the property, and the shared library
# for the others, pair by pair.
function(reprisa_either variable)
    set(items "")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs archive shared)
        list(APPEND items "$<IF:$<BOOL:$<TARGET_PROPERTY:REPRISA_LINK_ARCHIVES>>,${archive},${shared}>")
    endwhile()
    set(${variable} "${items}" PARENT_SCOPE)
endfunction()

find_package(Threads REQUIRED)
find_package(X11 REQUIRED)
if(NOT REPRISA_LINK_ARCHIVES)
    set(REPRISA_X11_LIBRARIES X11::X11 X11::Xtst X11::X11_xcb X11::xcb X11::Xi xcb-shm)
    set(REPRISA_PNG png16)
    set(REPRISA_DW dw)
    return()
endif()

reprisa_archive(Xau Xau)
reprisa_archive(Xdmcp Xdmcp)
reprisa_archive(xcb xcb reprisa::Xau reprisa::Xdmcp)
reprisa_archive(X11 X11 reprisa::xcb Threads::Threads ${CMAKE_DL_LIBS})
reprisa_archive(X11_xcb X11-xcb reprisa::X11 reprisa::xcb)
reprisa_archive(Xext Xext reprisa::X11)
reprisa_archive(Xfixes Xfixes reprisa::X11)
reprisa_archive(Xi Xi reprisa::Xext reprisa::Xfixes reprisa::X11)
reprisa_archive(Xtst Xtst reprisa::Xi reprisa::Xext reprisa::X11)
reprisa_archive(xcb_shm xcb-shm reprisa::xcb)
reprisa_either(REPRISA_X11_LIBRARIES reprisa::X11 X11::X11 reprisa::Xtst X11::Xtst reprisa::X11_xcb X11::X11_xcb
               reprisa::xcb X11::xcb reprisa::Xi X11::Xi reprisa::xcb_shm xcb-shm)

# PNG files of the screen; zlib stays shared, as for libdw.
reprisa_archive(png png16 z m)
reprisa_either(REPRISA_PNG reprisa::png png16)

reprisa_archive(lua lua5.4-c++ m ${CMAKE_DL_LIBS})
set_target_properties(reprisa::lua PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${LUA_INCLUDE_DIRS}")
reprisa_either(REPRISA_LUA reprisa::lua ${REPRISA_LUA})

if(REPRISA_ALLOCATOR)
    reprisa_archive(jemalloc jemalloc_pic Threads::Threads m ${CMAKE_DL_LIBS})
    reprisa_either(REPRISA_ALLOCATOR reprisa::jemalloc ${REPRISA_ALLOCATOR})
endif()

# The decompressors stay shared: they read what the debug sections hold, and
# their security updates must reach the player without a rebuild. Qt loads zlib
# anyway.
reprisa_archive(elf elf z)
reprisa_archive(dw dw reprisa::elf bz2 lzma z Threads::Threads ${CMAKE_DL_LIBS})
reprisa_either(REPRISA_DW reprisa::dw dw)
