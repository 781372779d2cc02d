# Linux desktop integration and the install target.
#
# The portable folder gets a freedesktop menu entry and its icon beside the
# executables. `cmake --install` copies the portable folder to
# <prefix>/lib/zel/ (tools and CA bundle as links to the system's), and adds
# the menu entry and the icon where desktops look for them.

set(ZEL_DESKTOP_SOURCE "${CMAKE_SOURCE_DIR}/resources/zel.desktop")
set(ZEL_ICON_SOURCE "${CMAKE_SOURCE_DIR}/resources/images/icon.png")
set(ZEL_HELP_SOURCE "${CMAKE_SOURCE_DIR}/doc/help.html")
set(ZEL_CATALOG_SOURCE "${CMAKE_SOURCE_DIR}/resources/helioviewer_sources.json")

configure_file("${ZEL_DESKTOP_SOURCE}" "${ZEL_PORTABLE_DIR}/zel.desktop" COPYONLY)
configure_file("${ZEL_ICON_SOURCE}" "${ZEL_PORTABLE_DIR}/zel.png" COPYONLY)

# Zel finds bin/, sys/, out/ and doc/ beside its executable, so the installed
# copy keeps the portable layout in one folder of its own.
set(ZEL_INSTALL_APPDIR "lib/zel")

set(zel_install_targets zel)
if(TARGET zel-cli)
    list(APPEND zel_install_targets zel-cli)
endif()
install(TARGETS ${zel_install_targets} RUNTIME DESTINATION "${ZEL_INSTALL_APPDIR}")
if(EXISTS "${ZEL_HELP_SOURCE}")
    install(FILES "${ZEL_HELP_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}/doc")
endif()
install(FILES "${ZEL_DESKTOP_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}")
install(FILES "${ZEL_ICON_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}" RENAME zel.png)
install(FILES "${ZEL_ICON_SOURCE}" DESTINATION "share/icons/hicolor/256x256/apps" RENAME zel.png)

# Links and the menu entry depend on the prefix given at install time
# (`cmake --install --prefix`), so they are made by install-time code.
install(CODE "
    set(zel_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(zel_appdir \"\${zel_root}/${ZEL_INSTALL_APPDIR}\")
    file(MAKE_DIRECTORY \"\${zel_appdir}/bin\" \"\${zel_appdir}/sys\")
    # The catalog snapshot only seeds a first start; a reinstall keeps the
    # catalog that Refresh catalog saved since.
    if(NOT EXISTS \"\${zel_appdir}/sys/helioviewer_sources.json\")
        file(INSTALL \"${ZEL_CATALOG_SOURCE}\" DESTINATION \"\${zel_appdir}/sys\")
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
")
