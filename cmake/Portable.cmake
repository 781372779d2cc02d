# Stage the runnable portable folder: links to the system's curl and ffmpeg,
# the system CA bundle and the help page beside the executables.
find_program(ZEL_SYSTEM_CURL curl)
find_program(ZEL_SYSTEM_FFMPEG ffmpeg)
find_program(ZEL_SYSTEM_FFPROBE ffprobe)
set(ZEL_CA_CANDIDATES
    /etc/ssl/certs/ca-certificates.crt
    /etc/pki/tls/certs/ca-bundle.crt
    /etc/ssl/cert.pem)
set(ZEL_SYSTEM_CA "")
foreach(candidate ${ZEL_CA_CANDIDATES})
    if(NOT ZEL_SYSTEM_CA AND EXISTS "${candidate}")
        set(ZEL_SYSTEM_CA "${candidate}")
    endif()
endforeach()

file(MAKE_DIRECTORY "${ZEL_PORTABLE_DIR}/bin" "${ZEL_PORTABLE_DIR}/sys" "${ZEL_PORTABLE_DIR}/doc")
if(ZEL_SYSTEM_CURL)
    file(CREATE_LINK "${ZEL_SYSTEM_CURL}" "${ZEL_PORTABLE_DIR}/bin/curl" SYMBOLIC)
else()
    message(WARNING "curl not found: Zel needs it at run time in bin/")
endif()
if(ZEL_SYSTEM_FFMPEG)
    file(CREATE_LINK "${ZEL_SYSTEM_FFMPEG}" "${ZEL_PORTABLE_DIR}/bin/ffmpeg" SYMBOLIC)
else()
    message(WARNING "ffmpeg not found: Zel needs it at run time in bin/")
endif()
if(ZEL_SYSTEM_CA)
    file(CREATE_LINK "${ZEL_SYSTEM_CA}" "${ZEL_PORTABLE_DIR}/sys/cacert.pem" SYMBOLIC)
endif()
if(EXISTS "${CMAKE_SOURCE_DIR}/doc/help.html")
    configure_file("${CMAKE_SOURCE_DIR}/doc/help.html" "${ZEL_PORTABLE_DIR}/doc/help.html" COPYONLY)
endif()
# The help page's pictures, beside it.
file(GLOB zel_help_images "${CMAKE_SOURCE_DIR}/doc/images/*.png")
foreach(image ${zel_help_images})
    get_filename_component(image_name "${image}" NAME)
    configure_file("${image}" "${ZEL_PORTABLE_DIR}/doc/images/${image_name}" COPYONLY)
endforeach()

# A first start without network still shows a catalog: ship the snapshot as the
# cache when none is there yet; a refresh in the program replaces it.
if(NOT EXISTS "${ZEL_PORTABLE_DIR}/sys/helioviewer_sources.json")
    configure_file("${CMAKE_SOURCE_DIR}/resources/helioviewer_sources.json"
                   "${ZEL_PORTABLE_DIR}/sys/helioviewer_sources.json" COPYONLY NO_SOURCE_PERMISSIONS)
endif()
