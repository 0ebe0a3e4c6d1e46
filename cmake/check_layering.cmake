# The platform's layering, checked on every test run: each folder of platform/ may include only
# folders listed before it here, so that the layers stay free of cycles and the kernel side
# never reaches up into the user-mode layers. machine/ is the one folder that assembles them
# all. A new folder gets its place in this list.
#
#   cmake -DSOURCE_DIR=<a tree with platform/> -P check_layering.cmake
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
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
        if(NOT line MATCHES "\"([^\"]+)\"")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")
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

if(violations)
    string(REPLACE ";" " < " order_text "${layer_order}")
    message(FATAL_ERROR "platform layering broken (order: ${order_text}):${violations}")
endif()
list(LENGTH sources count)
message(STATUS "platform layering holds (${count} files)")
