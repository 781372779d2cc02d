# The Debian package: `cpack -G DEB` in the build folder writes zel_<version>_<arch>.deb.
#
# It holds the common install component ("zel": programs under /usr/lib/zel, links in
# /usr/bin, icon, metainfo, manual pages, completion) and the "deb" component below. The
# programs find no bin/ beside them there, so they take curl and ffmpeg from the PATH, and
# keep their settings, catalog cache and sessions in each user's folders; nothing under /usr
# is written at run time.

set(ZEL_PACKAGE_MAINTAINER "Kavoline <zel@kavoline.example>" CACHE STRING "Maintainer field of the Debian package")
set(ZEL_PACKAGE_DOC_DIR "share/doc/zel")

# Debian wants the copyright in its machine-readable form, with the licence text indented.
file(STRINGS "${CMAKE_SOURCE_DIR}/resources/LICENSE.txt" zel_licence_lines)
set(zel_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Zel
Upstream-Contact: ${ZEL_PACKAGE_MAINTAINER}

Files: *
Copyright: 2026 Kavoline
License: Zel-freeware

License: Zel-freeware
")
foreach(zel_line IN LISTS zel_licence_lines)
    string(STRIP "${zel_line}" zel_line)
    if(zel_line STREQUAL "")
        string(APPEND zel_copyright " .\n")
    else()
        string(APPEND zel_copyright " ${zel_line}\n")
    endif()
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/packaging/copyright" "${zel_copyright}")

# A native package carries its changelog compressed, without a time stamp in the gzip header.
find_program(ZEL_GZIP gzip)
if(ZEL_GZIP)
    add_custom_command(
        OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/packaging/changelog" "${CMAKE_BINARY_DIR}/packaging/changelog"
        COMMAND "${ZEL_GZIP}" -9nf "${CMAKE_BINARY_DIR}/packaging/changelog"
        DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog"
        VERBATIM)
    add_custom_target(zel_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
    install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${ZEL_PACKAGE_DOC_DIR}" COMPONENT deb
            EXCLUDE_FROM_ALL)
endif()

install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" DESTINATION "${ZEL_PACKAGE_DOC_DIR}" COMPONENT deb
        EXCLUDE_FROM_ALL)
# The menu entry runs zel from the PATH (/usr/bin/zel).
install(FILES "${ZEL_DESKTOP_SOURCE}" DESTINATION "share/applications" COMPONENT deb EXCLUDE_FROM_ALL)
# The snapshot seeds each user's catalog cache at their first start.
install(FILES "${ZEL_CATALOG_SOURCE}" DESTINATION "${ZEL_INSTALL_APPDIR}/sys" COMPONENT deb EXCLUDE_FROM_ALL)
# The help page stays beside the program, which opens it from there; the documentation folder links to it,
# and to its pictures, which a browser looks for beside the page it was given.
install(CODE "
    set(zel_docdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZEL_PACKAGE_DOC_DIR}\")
    file(MAKE_DIRECTORY \"\${zel_docdir}\")
    file(REMOVE \"\${zel_docdir}/help.html\" \"\${zel_docdir}/images\")
    file(CREATE_LINK \"../../../${ZEL_INSTALL_APPDIR}/doc/help.html\" \"\${zel_docdir}/help.html\" SYMBOLIC)
    file(CREATE_LINK \"../../../${ZEL_INSTALL_APPDIR}/doc/images\" \"\${zel_docdir}/images\" SYMBOLIC)
" COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zel")
set(CPACK_PACKAGE_VENDOR "Kavoline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ZEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time-lapse videos of the Sun from Helioviewer imagery")
set(CPACK_PACKAGE_DESCRIPTION
    "Zel builds time-lapse image sequences and videos of the Sun from the public
Helioviewer imagery service: it probes the real archive cadence of each chosen
datasource, resolves every requested instant to the closest image, rejects
images outside the time tolerance and duplicates, checks the PNG renderings,
draws a timestamp, label and metric scale bar, and encodes MP4, WebM or GIF
videos with ffmpeg. A second tool renders videos of regions of interest.
zel-cli does the same without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# One package of the two components; a project entry per component would run the preinstall build check twice.
set(CPACK_COMPONENTS_ALL zel deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Library needs come from dpkg-shlibdeps on the built programs; the tools Zel runs are added by name,
# curl from 7.84 on, the first to write a header of the answer (%header{retry-after}) after a transfer.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl (>= 7.84), ffmpeg, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
