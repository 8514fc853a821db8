# Warnings for our own targets only; system headers stay quiet.
function(reprisa_warnings target)
    if(MSVC)
        # Sources are UTF-8 (the Chinese texts among them).
        # C4062: a switch over an enumeration misses a value (see below).
        # C4100: an unused parameter (see below).
        target_compile_options(${target} PRIVATE /W4 /utf-8 /we4062 /we4100)
        if(REPRISA_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
        return()
    endif()
    # A switch over an enumeration without a default names every value, so a
    # new script object type (script/ObjectType.h) does not build until each
    # switch over the types handles it, with or without REPRISA_WERROR.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=switch)
    # A parameter a function no longer reads is most often a check that was
    # dropped (a stop flag, a limit), so it fails every build, tests included.
    target_compile_options(${target} PRIVATE -Werror=unused-parameter)
    # GCC 12 at -O3 reports impossible overlaps inside std::string when it
    # inlines operator+ (a known false alarm of its -Wrestrict).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(REPRISA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
