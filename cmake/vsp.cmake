# Helpers shared by the components' build files.

# vsp_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, so a new
# component or test suite needs no edit of its parent.
function(vsp_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# vsp_add_test(NAME name SOURCES ... [LIBS ...]): one GoogleTest program; CTest runs each test
# case in a process of its own (one machine per process). Each case carries its program's name
# as a label, so that `ctest -L` picks whole programs.
function(vsp_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock vsp_test_main
                          Threads::Threads)
    include(GoogleTest)
    # ThreadSanitizer runs a program several times slower; a case's limit grows with it.
    set(timeout 120)
    if(VSP_THREAD_SANITIZE)
        set(timeout 600)
    endif()
    # Each test is named by its suite, its name and, for a parameterised one, the name its
    # suite gives the case; the value gtest prints of a case is no part of the name.
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${timeout}
                         NO_PRETTY_VALUES PROPERTIES TIMEOUT ${timeout} LABELS ${T_NAME})
endfunction()
