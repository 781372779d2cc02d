# Linux desktop integration and the install target.
#
# The portable folder gets a freedesktop menu entry and its icon beside the
# executables. `cmake --install` copies the portable folder to
# <prefix>/lib/zel/ (tools and CA bundle as links to the system's), links
# <prefix>/bin/zel and zel-cli to it, and adds the menu entry, the icon, the
# AppStream metainfo, the manual pages and the bash completion where desktops
# and shells look for them. The Debian package (cmake/Package.cmake) installs
# the same files but no tool links: an installed Zel takes curl and ffmpeg
# from the PATH and keeps its settings and sessions in the user's folders.
#
# Install components: "zel" is common to both, "portable" only for
# `cmake --install`, "deb" only for the package.

set(ZEL_DESKTOP_SOURCE "${CMAKE_SOURCE_DIR}/resources/zel.desktop")
set(ZEL_ICON_SOURCE "${CMAKE_SOURCE_DIR}/resources/images/icon.png")
set(ZEL_HELP_SOURCE "${CMAKE_SOURCE_DIR}/doc/help.html")
set(ZEL_CATALOG_SOURCE "${CMAKE_SOURCE_DIR}/resources/helioviewer_sources.json")
set(ZEL_METAINFO_ID "org.kavoline.Zel")

configure_file("${ZEL_DESKTOP_SOURCE}" "${ZEL_PORTABLE_DIR}/zel.desktop" COPYONLY)
configure_file("${ZEL_ICON_SOURCE}" "${ZEL_PORTABLE_DIR}/zel.png" COPYONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/${ZEL_METAINFO_ID}.metainfo.xml"
               "${CMAKE_BINARY_DIR}/packaging/${ZEL_METAINFO_ID}.metainfo.xml" @ONLY)

# Manual pages and completion come from the built zel-cli's --help texts.
set(ZEL_DOCS_DIR "${CMAKE_BINARY_DIR}/packaging")
if(TARGET zel-cli)
    add_custom_command(
        OUTPUT "${ZEL_DOCS_DIR}/zel.1" "${ZEL_DOCS_DIR}/zel-cli.1" "${ZEL_DOCS_DIR}/zel.1.gz"
               "${ZEL_DOCS_DIR}/zel-cli.1.gz" "${ZEL_DOCS_DIR}/zel-cli"
        # A sanitizer build's zel-cli reports Qt's platform objects left at exit as leaks and fails.
        COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                "${CMAKE_COMMAND}" "-DZEL_CLI=$<TARGET_FILE:zel-cli>" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}"
                "-DOUTPUT_DIR=${ZEL_DOCS_DIR}" "-DVERSION=${PROJECT_VERSION}"
                -P "${CMAKE_SOURCE_DIR}/cmake/PackageDocs.cmake"
        # Manual pages are installed compressed, without a time stamp in the gzip header.
        COMMAND gzip -9nkf "${ZEL_DOCS_DIR}/zel.1" "${ZEL_DOCS_DIR}/zel-cli.1"
        DEPENDS zel-cli "${CMAKE_SOURCE_DIR}/cmake/PackageDocs.cmake" "${CMAKE_SOURCE_DIR}/packaging/zel.1.txt"
                "${CMAKE_SOURCE_DIR}/packaging/zel-cli.bash.in"
        COMMENT "Manual pages and bash completion from zel-cli --help"
        VERBATIM)
    add_custom_target(zel_docs ALL DEPENDS "${ZEL_DOCS_DIR}/zel.1.gz" "${ZEL_DOCS_DIR}/zel-cli.1.gz" "${ZEL_DOCS_DIR}/zel-cli")
endif()

# Zel finds bin/, sys/, out/ and doc/ beside its executable, so the installed
# copy keeps the portable layout in one folder of its own.
set(ZEL_INSTALL_APPDIR "lib/zel")

set(zel_install_targets zel)
if(TARGET zel-cli)
    list(APPEND zel_install_targets zel-cli)
endif()
install(TARGETS ${zel_install_targets} RUNTIME DESTINATION "${ZEL_INSTALL_APPDIR}" COMPONENT zel)
if(EXISTS "${ZEL_HELP_SOURCE}")
    install(FILES "${ZEL_HELP_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}/doc" COMPONENT zel)
    install(DIRECTORY "${CMAKE_SOURCE_DIR}/doc/images" DESTINATION "${ZEL_INSTALL_APPDIR}/doc" COMPONENT zel)
endif()
install(FILES "${ZEL_ICON_SOURCE}" DESTINATION "share/icons/hicolor/256x256/apps" RENAME zel.png COMPONENT zel)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${ZEL_METAINFO_ID}.metainfo.xml" DESTINATION "share/metainfo"
        COMPONENT zel)
if(TARGET zel-cli)
    install(FILES "${ZEL_DOCS_DIR}/zel.1.gz" "${ZEL_DOCS_DIR}/zel-cli.1.gz" DESTINATION "share/man/man1" COMPONENT zel)
    install(FILES "${ZEL_DOCS_DIR}/zel-cli" DESTINATION "share/bash-completion/completions" COMPONENT zel)
endif()
# The commands on the PATH are relative links into the program folder, so that
# Zel still finds its folder beside the real executable.
install(CODE "
    set(zel_bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${zel_bindir}\")
    foreach(zel_program ${zel_install_targets})
        message(STATUS \"Installing: \${zel_bindir}/\${zel_program} -> ../${ZEL_INSTALL_APPDIR}/\${zel_program}\")
        file(REMOVE \"\${zel_bindir}/\${zel_program}\")
        file(CREATE_LINK \"../${ZEL_INSTALL_APPDIR}/\${zel_program}\" \"\${zel_bindir}/\${zel_program}\" SYMBOLIC)
    endforeach()
" COMPONENT zel)

install(FILES "${ZEL_DESKTOP_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}" COMPONENT portable)
install(FILES "${ZEL_ICON_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}" RENAME zel.png COMPONENT portable)

# Links and the menu entry depend on the prefix given at install time
# (`cmake --install --prefix`), so they are made by install-time code.
install(CODE "
    set(zel_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(zel_appdir \"\${zel_root}/${ZEL_INSTALL_APPDIR}\")
    file(MAKE_DIRECTORY \"\${zel_appdir}/bin\" \"\${zel_appdir}/sys\")
    # The catalog snapshot only seeds a first start; a reinstall keeps the
    # catalog that Refresh catalog saved since. file(COPY): zel_appdir already holds DESTDIR.
    if(NOT EXISTS \"\${zel_appdir}/sys/helioviewer_sources.json\")
        file(COPY \"${ZEL_CATALOG_SOURCE}\" DESTINATION \"\${zel_appdir}/sys\")
    endif()
    foreach(zel_link
            \"${ZEL_SYSTEM_CURL}|bin/curl\"
            \"${ZEL_SYSTEM_FFMPEG}|bin/ffmpeg\"
            \"${ZEL_SYSTEM_CA}|sys/cacert.pem\")
        string(REPLACE \"|\" \";\" zel_pair \"\${zel_link}\")
        list(GET zel_pair 0 zel_target)
        list(GET zel_pair 1 zel_name)
        if(zel_target STREQUAL \"\")
            message(WARNING \"No system file for \${zel_name}: Zel needs it at run time.\")
        else()
            message(STATUS \"Installing: \${zel_appdir}/\${zel_name} -> \${zel_target}\")
            file(REMOVE \"\${zel_appdir}/\${zel_name}\")
            file(CREATE_LINK \"\${zel_target}\" \"\${zel_appdir}/\${zel_name}\" SYMBOLIC)
        endif()
    endforeach()

    # The menu entry starts the installed program by its absolute path;
    # DESTDIR is only the staging root and stays out of it.
    set(zel_exec \"\${CMAKE_INSTALL_PREFIX}/${ZEL_INSTALL_APPDIR}/zel\")
    if(zel_exec MATCHES \" \")
        set(zel_exec \"\\\"\${zel_exec}\\\"\")
    endif()
    file(READ \"${ZEL_DESKTOP_SOURCE}\" zel_desktop)
    string(REGEX REPLACE \"\\nExec=[^\\n]*\" \"\\nExec=\${zel_exec}\" zel_desktop \"\${zel_desktop}\")
    set(zel_desktop_file \"\${zel_root}/share/applications/zel.desktop\")
    message(STATUS \"Installing: \${zel_desktop_file}\")
    file(WRITE \"\${zel_desktop_file}\" \"\${zel_desktop}\")
" COMPONENT portable)

include(cmake/Package.cmake)
