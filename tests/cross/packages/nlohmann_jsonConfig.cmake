# Stand-in: the nlohmann headers (tests/cross/compile_windows_build.sh).
set(nlohmann_json_FOUND TRUE)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                              $ENV{REPRISA_CROSS_ROOT}/include)
