# REPRISA_SANITIZE takes a list such as "address;undefined" or "thread".
set(REPRISA_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")
if(REPRISA_SANITIZE)
    list(JOIN REPRISA_SANITIZE "," _reprisa_sanitizers)
    add_compile_options(-fsanitize=${_reprisa_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${_reprisa_sanitizers})
    # GCC's maybe-uninitialized gives false alarms inside the standard library
    # (std::regex) once the sanitizers instrument it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
