# Puts each bundled plugin folder (SOURCE/<name>) into TARGET/<name>, as an
# installed copy has them in its plugins/ folder: a link on Linux and macOS, so
# edits to the sources show at once; a copy on Windows, where a link is not a
# folder to every program. A real folder of that name is the user's own and
# stays.
# cmake -DSOURCE=<plugins> -DTARGET=<program folder>/plugins -DCOPY=ON|OFF -P LinkBundledPlugins.cmake
file(MAKE_DIRECTORY "${TARGET}")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(name ${folders})
    set(from "${SOURCE}/${name}")
    set(to "${TARGET}/${name}")
    if(NOT IS_DIRECTORY "${from}")
        continue()
    endif()
    if(COPY)
        file(COPY "${from}/" DESTINATION "${to}")
    elseif(IS_SYMLINK "${to}" OR NOT EXISTS "${to}")
        file(REMOVE "${to}")
        file(CREATE_LINK "${from}" "${to}" SYMBOLIC)
    endif()
endforeach()
