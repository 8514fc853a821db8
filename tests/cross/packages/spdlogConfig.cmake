# Stand-in: the spdlog and fmt headers (tests/cross/compile_windows_build.sh).
set(spdlog_FOUND TRUE)
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES INTERFACE_COMPILE_DEFINITIONS "SPDLOG_COMPILED_LIB;SPDLOG_FMT_EXTERNAL"
                                                INTERFACE_INCLUDE_DIRECTORIES $ENV{REPRISA_CROSS_ROOT}/include)
