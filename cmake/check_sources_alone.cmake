# Every source compiles on its own, as it does without the unity build (VSP_UNITY=OFF): a
# source batched with others could otherwise lean on an include or a declaration of a
# neighbour in its batch and break the day the batches change. Each source of a unity batch
# gets a syntax-only pass with the flags of its batch, taken from compile_commands.json;
# sources already compiled alone need none. `make test` runs it after the build:
#   cmake -DBUILD_DIR=build/asan [-DJOBS=N] -P cmake/check_sources_alone.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD_DIR)
    message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR [-DJOBS=N] -P check_sources_alone.cmake")
endif()
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
if(NOT JOBS)
    cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(database ${BUILD_DIR}/compile_commands.json)
if(NOT EXISTS ${database})
    message(FATAL_ERROR "${database} is missing: configure the build first")
endif()

# The standard library's headers (and, for the tests, GoogleTest's) are parsed once, into a
# precompiled header for each set of flags that matters to them: most of a source's time goes
# to them, and they are no neighbour of the batch. A standard header a source forgets to include
# can so go unseen; every header of the tree is parsed with the source as the source says.
set(standard_headers algorithm array atomic chrono condition_variable cstdint cstdio cstring
    deque filesystem fstream functional iostream list map memory mutex optional set span
    sstream string string_view thread unordered_map utility vector)
set(test_headers gmock/gmock.h gtest/gtest.h)
set(work ${BUILD_DIR}/sources_alone)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

file(READ ${database} entries)
string(JSON count LENGTH "${entries}")
set(commands "")
set(headers_commands "")
set(signatures "")
set(checked "")
set(sources_count 0)
if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON batch GET "${entries}" ${index} file)
        if(NOT batch MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
            continue()
        endif()
        string(JSON command GET "${entries}" ${index} command)
        string(JSON directory GET "${entries}" ${index} directory)
        # The batch's command without its object file, its dependency file and its input.
        string(REGEX REPLACE " -o [^ ]+" "" command "${command}")
        string(REGEX REPLACE " -M(D|MD)( |$)" " " command "${command}")
        string(REGEX REPLACE " -M[TFQ] [^ ]+" "" command "${command}")
        string(REGEX REPLACE " -c [^ ]+$" "" command "${command}")
        # Include folders, export markers and paths given as definitions do not touch the
        # precompiled headers.
        string(REGEX REPLACE " -I[^ ]+" "" signature "${command}")
        string(REGEX REPLACE " -D[A-Za-z0-9_]+_EXPORTS" "" signature "${signature}")
        string(REGEX REPLACE " -D[A-Za-z0-9_]+=\\\\\"[^ ]*" "" signature "${signature}")
        list(FIND signatures "${signature}" headers)
        if(headers EQUAL -1)
            list(LENGTH signatures headers)
            list(APPEND signatures "${signature}")
            set(headers_list ${standard_headers})
            if(signature MATCHES "-DGTEST")
                list(APPEND headers_list ${test_headers})
            endif()
            set(text "")
            foreach(header ${headers_list})
                string(APPEND text "#include <${header}>\n")
            endforeach()
            file(WRITE ${work}/headers_${headers}.h "${text}")
            string(APPEND headers_commands "cd '${directory}' && ${signature} -x c++-header "
                          "'${work}/headers_${headers}.h' -o '${work}/headers_${headers}.h.gch'\n")
        endif()
        file(STRINGS ${batch} includes REGEX "^#include \"")
        # The first source of a batch is compiled as it would be alone: nothing comes before it.
        list(POP_FRONT includes)
        foreach(include ${includes})
            string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${include}")
            # A source that several targets compile is checked once.
            if(source IN_LIST checked)
                continue()
            endif()
            list(APPEND checked ${source})
            math(EXPR sources_count "${sources_count} + 1")
            string(APPEND commands "cd '${directory}' && ${command} -include "
                                   "'${work}/headers_${headers}.h' -fsyntax-only '${source}'\n")
        endforeach()
    endforeach()
endif()

if(sources_count EQUAL 0)
    message(STATUS "no unity batches: every source is compiled on its own already")
    return()
endif()
file(WRITE ${work}/headers.commands "${headers_commands}")
file(WRITE ${work}/sources.commands "${commands}")
string(TIMESTAMP started "%s")
# One shell per line; xargs ends with a failure when any of them fails.
execute_process(COMMAND xargs -d "\n" -n 1 -P ${JOBS} sh -c
                INPUT_FILE ${work}/headers.commands RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the precompiled standard headers could not be made (above)")
endif()
execute_process(COMMAND xargs -d "\n" -n 1 -P ${JOBS} sh -c
                INPUT_FILE ${work}/sources.commands RESULT_VARIABLE result)
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${started}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "a source of a unity batch does not compile on its own (above); "
                        "${sources_count} sources checked in ${seconds} s")
endif()
message(STATUS "${sources_count} sources of unity batches compile on their own (${seconds} s, "
               "${JOBS} at once)")
