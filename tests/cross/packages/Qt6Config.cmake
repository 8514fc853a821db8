# Stand-in for a Windows Qt 6, which this machine does not have: each module is
# its include folders of the Linux Qt (the headers choose their Windows paths
# from the compiler's macros), and moc, uic and rcc are the Linux tools, as in
# any cross build. Nothing can be linked against it.
set(Qt6_FOUND TRUE)
set(Qt6_VERSION 6.4.2)
set(Qt6Core_VERSION_MAJOR 6)
set(Qt6Core_VERSION_MINOR 4)
set(qt_include $ENV{REPRISA_CROSS_QT_INCLUDE})
set(qt_tools $ENV{REPRISA_CROSS_QT_TOOLS})

foreach(tool moc uic rcc)
    if(NOT TARGET Qt6::${tool})
        add_executable(Qt6::${tool} IMPORTED)
        set_target_properties(Qt6::${tool} PROPERTIES IMPORTED_LOCATION ${qt_tools}/${tool})
    endif()
endforeach()

foreach(component ${Qt6_FIND_COMPONENTS})
    set(Qt6${component}_FOUND TRUE)
    if(component STREQUAL "LinguistTools" OR TARGET Qt6::${component})
        continue()
    endif()
    string(TOUPPER ${component} upper)
    add_library(Qt6::${component} INTERFACE IMPORTED)
    set_target_properties(Qt6::${component} PROPERTIES
        COMPATIBLE_INTERFACE_STRING QT_MAJOR_VERSION
        INTERFACE_QT_MAJOR_VERSION 6
        INTERFACE_COMPILE_DEFINITIONS QT_${upper}_LIB
        INTERFACE_INCLUDE_DIRECTORIES "${qt_include}/Qt${component};${qt_include}/QtCore;${qt_include}")
    # Each module's headers include those of the modules it builds on.
    if(component MATCHES "^(Widgets|Multimedia)$")
        set_property(TARGET Qt6::${component} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${qt_include}/QtGui")
    endif()
endforeach()

# Translations and resources are data, the same on every system: not built here.
function(qt_add_lrelease)
endfunction()
function(qt_add_resources)
endfunction()
