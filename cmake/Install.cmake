# What `cmake --install` puts where, the manual pages, and the Debian package.
include(GNUInstallDirs)

set(REPRISA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/reprisa)

# On macOS reprisa is an application bundle (Reprisa's rights are granted to it).
install(TARGETS reprisa reprisa-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
if(TARGET reprisa-record)
    install(TARGETS reprisa-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Beside reprisa, which starts it from its own folder.
if(TARGET reprisa-window)
    install(TARGETS reprisa-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Image matching and OCR, loaded by the programs at the first search.
if(TARGET reprisa-vision)
    install(TARGETS reprisa-vision LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/reprisa)
endif()

# Read-only data under <prefix>/share/reprisa: the program finds it there from
# <prefix>/bin and reads assets/ below it.
foreach(folder sounds pic)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/assets/${folder})
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/${folder}/ DESTINATION ${REPRISA_DATA_DIR}/assets/${folder}
                FILES_MATCHING PATTERN "*.wav" PATTERN "*.png" PATTERN "*.svg")
    endif()
endforeach()
# The translations are compiled by the build (assets/CMakeLists.txt).
install(DIRECTORY ${REPRISA_ASSETS_DIR}/i18n/ DESTINATION ${REPRISA_DATA_DIR}/assets/i18n FILES_MATCHING PATTERN "*.qm")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/plugins/ DESTINATION ${REPRISA_DATA_DIR}/plugins)
# Bundled plugins, linked into the user's plugins/ at the first start as the example is.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/plugins/ DESTINATION ${REPRISA_DATA_DIR}/plugins)
install(FILES ${CMAKE_SOURCE_DIR}/examples/pass_tools.json5 DESTINATION ${REPRISA_DATA_DIR}/examples)

# The rest belongs to Linux: the desktop entry, manual pages and the Debian
# package. On Windows, windeployqt adds Qt's libraries beside the installed
# programs (see the README); on macOS, macdeployqt into the bundle.
if(WIN32 OR APPLE)
    return()
endif()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/reprisa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The input group may open /dev/uinput, which the uinput backend plays through.
# In the package (prefix /usr) it lies where udev reads packaged rules.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/udev/60-reprisa-uinput.rules DESTINATION lib/udev/rules.d)
if(EXISTS ${CMAKE_SOURCE_DIR}/assets/pic/icon.png)
    install(FILES ${CMAKE_SOURCE_DIR}/assets/pic/icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
            RENAME reprisa.png)
endif()

# Manual pages: scdoc sources in docs/man, compressed roff in the build.
find_program(SCDOC_PROGRAM scdoc REQUIRED)
set(REPRISA_MAN_PAGES reprisa reprisa-window reprisa-check reprisa-record)
set(man_outputs)
foreach(page ${REPRISA_MAN_PAGES})
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.scd)
    set(output ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        # gzip -n keeps the package reproducible: no name or time in the header.
        COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${SCDOC_PROGRAM} ${source} ${output}
        DEPENDS ${source}
        COMMENT "Manual page ${page}(1)"
        VERBATIM)
    list(APPEND man_outputs ${output})
endforeach()
add_custom_target(reprisa_man ALL DEPENDS ${man_outputs})
add_dependencies(reprisa_programs reprisa_man)
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's own documentation, which Debian requires.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/reprisa)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(reprisa_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${doc_dir})

# cpack -G DEB
set(CPACK_PACKAGE_NAME reprisa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Reprisa authors")
set(REPRISA_MAINTAINER "The Reprisa authors <reprisa@example.org>" CACHE STRING "Maintainer field of the package")
set(CPACK_PACKAGE_CONTACT "${REPRISA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record and play back keyboard and mouse input")
set(CPACK_PACKAGE_DESCRIPTION
    "Reprisa watches the keyboard and mouse across the whole desktop,
records what the user does into JSON5 script files, and plays them
back by synthesising the same input with the same delays, as many
times as asked. Scripts may also hold a small control-flow language
and call Lua plugins. It has a small main window, a command-line
player and a terminal recorder, and needs an X display with the
XTEST and RECORD extensions.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries found by dpkg-shlibdeps: the window's Chinese texts need
# a CJK font, and OCR its English model.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, tesseract-ocr-eng")
# Qt's Wayland platform, a plugin no program links: the window then runs as a
# native Wayland client.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
