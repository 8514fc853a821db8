# Warnings for our own targets only; system headers stay quiet.
function(reprisa_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # GCC 12 at -O3 reports impossible overlaps inside std::string when it
    # inlines operator+ (a known false alarm of its -Wrestrict).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(REPRISA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
