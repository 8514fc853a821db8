# Warnings for our own targets only; system headers stay quiet.
function(reprisa_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(REPRISA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
