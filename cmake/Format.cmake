# format: clang-format -i over every C++ source of the project; format-check: fail on the first
# file that differs from .clang-format, changing nothing (CI runs it).
find_program(ZEL_CLANG_FORMAT NAMES clang-format clang-format-14 DOC "clang-format for the format targets")

set(zel_format_globs)
foreach(folder src tests bench fuzz tools)
    list(APPEND zel_format_globs "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
endforeach()
file(GLOB_RECURSE zel_format_sources CONFIGURE_DEPENDS ${zel_format_globs})
list(SORT zel_format_sources)

if(ZEL_CLANG_FORMAT)
    add_custom_target(format
        COMMAND "${ZEL_CLANG_FORMAT}" -i ${zel_format_sources}
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        COMMENT "clang-format -i over src, tests, bench, fuzz and tools"
        VERBATIM)
    add_custom_target(format-check
        COMMAND "${ZEL_CLANG_FORMAT}" --dry-run --Werror ${zel_format_sources}
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        COMMENT "Checking the formatting of src, tests, bench, fuzz and tools"
        VERBATIM)
else()
    foreach(target format format-check)
        add_custom_target(${target}
            COMMAND "${CMAKE_COMMAND}" -E echo "clang-format was not found (Debian: apt-get install clang-format)"
            COMMAND "${CMAKE_COMMAND}" -E false
            VERBATIM)
    endforeach()
endif()
