# The layering of the whole tree, checked on every build and test run.
#
# Inside platform/, each folder may include only folders listed before it in layer_order, so
# that the layers stay free of cycles and the kernel side never reaches up into the user-mode
# layers. machine/ is the one folder that assembles them all. A new folder gets its place in
# this list.
#
# Outside platform/, each folder of the system may include the platform layers and the folders
# that its row in code_folders names. Kernel-side code (framework, drivers) sees only the
# kernel-side layers, user-mode code no kernel-side layer, and no subsystem reaches into
# another's folder: what two of them share lives in a folder both may include. A new folder
# gets its row; a row may also name a single file, ahead of its folder's row.
#
#   cmake -DSOURCE_DIR=<a tree with platform/> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)

set(layer_order
    base       # Windows base types, text conversions
    net        # OS sockets and the network policy
    registry   # the registry tree and its file
    kernel     # NT kernel model, with the kernel's registry and file calls
    tdi        # TCP/IP transport over net
    vmm        # Windows 9x model
    win32      # user mode
    ui         # windows, controls, the class library
    com        # COM and OLE Automation
    vcl        # forms of the configurator
    machine    # the composition root
)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_layering: give -DSOURCE_DIR=<source tree>")
endif()

# The files that `source` includes by a quoted name.
function(quoted_includes source result)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(names "")
    foreach(line ${lines})
        if(line MATCHES "\"([^\"]+)\"")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${result} ${names} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
list(SORT sources)
set(violations "")
foreach(source ${sources})
    string(REGEX REPLACE "^platform/([^/]+)/.*" "\\1" folder "${source}")
    if(folder STREQUAL source)
        continue() # a file directly in platform/ (the build file)
    endif()
    list(FIND layer_order ${folder} folder_rank)
    if(folder_rank EQUAL -1)
        string(APPEND violations "\n  ${source}: platform/${folder} has no place in the layer order")
        continue()
    endif()
    quoted_includes(${source} includes)
    foreach(included ${includes})
        if(NOT included MATCHES "^platform/([^/]+)/")
            # Platform code includes only the platform (by its full path).
            string(APPEND violations "\n  ${source}: includes \"${included}\" outside platform/")
            continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        list(FIND layer_order ${target} target_rank)
        if(target_rank EQUAL -1)
            string(APPEND violations "\n  ${source}: includes platform/${target}, which has no place in the layer order")
        elseif(target_rank GREATER folder_rank)
            string(APPEND violations "\n  ${source}: platform/${folder} includes platform/${target}, a layer above it")
        endif()
    endforeach()
endforeach()


# The rest of the tree. Each row: a folder, the platform layers its files may include, and the
# other folders of the tree they may include; "all" allows every one. A folder's files may
# always include each other. A row that names "<folder>/." reaches that folder's files but
# not those of its sub-folders.
set(kernel_side_layers base kernel tdi)
set(user_mode_layers base net win32 ui com vcl machine)
set(code_folders "")
macro(code_folder folder)
    cmake_parse_arguments(row "" "" "LAYERS;FOLDERS" ${ARGN})
    list(APPEND code_folders ${folder})
    set(layers_of_${folder} ${row_LAYERS})
    set(folders_of_${folder} ${row_FOLDERS})
endmacro()
# The device key's values are read by the drivers and written by the tools: their one list
# takes nothing but the standard library, so both sides may include it. The same holds for the
# device servers' protocol numbers (the command port), which the drivers, the user-mode parts
# and the emulated device server all use.
code_folder(portkey)
code_folder(devserver)
# The kernel side: the class framework and the port drivers. The Windows 9x driver runs on the
# 9x model alone and shares only the port core with the NT driver.
code_folder(framework LAYERS ${kernel_side_layers})
# The port core is platform-neutral: each driver binds it to its platform (core_memory.h and
# the other binding headers at its root). Its settings, its monitor link and its worker's work
# list and timers rest on the root alone, so that the pipeline, the transports and the command
# channels may use every one of them.
code_folder(driver/core/settings FOLDERS driver/core/. portkey)
code_folder(driver/core/monitor FOLDERS driver/core/.)
code_folder(driver/core/worker FOLDERS driver/core/.)
code_folder(driver/core FOLDERS portkey devserver)
code_folder(driver LAYERS ${kernel_side_layers} FOLDERS framework portkey devserver)
code_folder(driver9x LAYERS base vmm FOLDERS driver/core portkey devserver)
# User mode: the port manager, the applets, the configurator, the signing library, the setup
# program, and the port devices' primitives that the port manager and the applets share (which
# read a port's stored numbers by their one list). A program's start boots its machine, so user
# mode may include platform/machine.
code_folder(devices LAYERS ${user_mode_layers} FOLDERS portkey)
code_folder(automation LAYERS ${user_mode_layers} FOLDERS devices portkey)
code_folder(applet LAYERS ${user_mode_layers} FOLDERS devices portkey devserver)
code_folder(configurator LAYERS ${user_mode_layers} FOLDERS devserver)
code_folder(signing LAYERS ${user_mode_layers})
code_folder(tools/setup LAYERS ${user_mode_layers})
# Outside the system. The monitoring driver is a kernel-side driver that starts itself in the
# running machine; the device server emulator knows only sockets and the protocol's numbers;
# vspbox is the machine's host (it boots it, starts and stops devices, reads the error log) and
# the outside world of every part; tests and benchmarks reach everything they check.
code_folder(tools/tessil LAYERS ${kernel_side_layers} machine FOLDERS driver/core portkey devserver)
code_folder(tools/dsemu LAYERS base net FOLDERS devserver)
code_folder(tools/vspbox LAYERS all FOLDERS all)
code_folder(tests LAYERS all FOLDERS all)
code_folder(bench LAYERS all FOLDERS all)

file(GLOB top_folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(code_sources "")
foreach(top ${top_folders})
    if(top MATCHES "^(platform|build|cmake|\\..*)$" OR NOT IS_DIRECTORY ${SOURCE_DIR}/${top})
        continue()
    endif()
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${top}/*.h
         ${SOURCE_DIR}/${top}/*.cpp)
    list(APPEND code_sources ${found})
endforeach()
list(SORT code_sources)
foreach(source ${code_sources})
    set(folder "")
    foreach(candidate ${code_folders})
        string(FIND "${source}" "${candidate}/" at)
        if(at EQUAL 0)
            set(folder ${candidate})
            break()
        endif()
    endforeach()
    if(NOT folder)
        string(APPEND violations "\n  ${source}: its folder has no row in code_folders")
        continue()
    endif()
    quoted_includes(${source} includes)
    foreach(included ${includes})
        if(included MATCHES "^platform/([^/]+)/")
            set(layer "${CMAKE_MATCH_1}")
            if(NOT "all" IN_LIST layers_of_${folder} AND NOT layer IN_LIST layers_of_${folder})
                string(APPEND violations
                       "\n  ${source}: ${folder} includes platform/${layer}, a layer it may not use")
            endif()
            continue()
        endif()
        set(allowed FALSE)
        foreach(reachable ${folder} ${folders_of_${folder}})
            if(reachable MATCHES "^(.+)/\\.$")
                if(included MATCHES "^${CMAKE_MATCH_1}/[^/]+$")
                    set(allowed TRUE)
                    break()
                endif()
                continue()
            endif()
            string(FIND "${included}" "${reachable}/" at)
            if(reachable STREQUAL "all" OR at EQUAL 0)
                set(allowed TRUE)
                break()
            endif()
        endforeach()
        if(NOT allowed)
            string(APPEND violations "\n  ${source}: ${folder} includes \"${included}\", outside its reach")
        endif()
    endforeach()
endforeach()

if(violations)
    string(REPLACE ";" " < " order_text "${layer_order}")
    message(FATAL_ERROR "layering broken (platform order: ${order_text}):${violations}")
endif()
list(LENGTH sources platform_count)
list(LENGTH code_sources code_count)
message(STATUS "layering holds (${platform_count} platform files, ${code_count} others)")
