# Sources compiled on their own in a unity build: each defines, in its unnamed namespace, a
# name that a neighbour in its batch defines too, or includes a header whose names a
# neighbour's header defines otherwise (the configuration manager's return codes in the Win32
# and the 9x models; the monitor's question answers and the exchange dialog's, in vspbox). A
# name several files share has one header instead. Paths are relative to the source tree.
set(vsp_unity_alone
    applet/common/fuzz/fuzz_ini.cpp
    applet/common/value_conversion.cpp
    applet/ds/ds_status_dlg.cpp
    platform/com/type_info.cpp
    platform/kernel/zw_registry.cpp
    platform/ui/async_socket.cpp
    platform/ui/controls/combobox.cpp
    platform/ui/controls/edit.cpp
    platform/ui/controls/ipaddress.cpp
    platform/ui/controls/listbox.cpp
    platform/ui/controls/listview.cpp
    platform/ui/controls/tab.cpp
    platform/ui/def_window_proc.cpp
    platform/ui/dialog_manager.cpp
    platform/vmm/vxd_loader.cpp
    platform/win32/cfgmgr32.cpp
    platform/win32/comm9x.cpp
    platform/win32/crypt.cpp
    platform/win32/global_memory.cpp
    platform/win32/mapping.cpp
    platform/win32/services.cpp
    platform/win32/setupapi_install.cpp
    platform/win32/setupapi_property.cpp
    platform/win32/setupapi_set.cpp
    tests/fuzz/inband_fuzz.cpp
    tests/fuzz/reply_fuzz.cpp
    tests/fuzz/sct_fuzz.cpp
    tests/kernel/sync_test.cpp
    tests/mirel_e2e/tcp_stream_test.cpp
    tests/onfly/inband_test.cpp
    tests/portcore/monitor_test.cpp
    tests/portcore/pipeline_test.cpp
    tests/registry/tree_test.cpp
    tests/settings/description_file_test.cpp
    tests/settings/expr_compiler_test.cpp
    tests/settings/expr_machine_test.cpp
    tests/settings/registry_exchange_test.cpp
    tests/settings/value_conversion_test.cpp
    tests/transport/reply_match_test.cpp
    tests/transport/transport_live_test.cpp
    tests/ui/dialog_test.cpp
    tests/ui/list_scrolling_test.cpp
    tests/ui/property_sheet_test.cpp
    tools/vspbox/call_script.cpp
    tools/vspbox/call_script_syntax.cpp
    tools/vspbox/ds.cpp
    tools/vspbox/ds_console.cpp
    tools/vspbox/ds_manager.cpp
    tools/vspbox/panel.cpp
    tools/vspbox/port_settings.cpp
    tools/vspbox/type_listing.cpp
    tools/vspbox/ui.cpp
)

# Static libraries whose programs each take a few of their objects: a batch would bring in
# with the object a program needs the references of its neighbours, which only other
# programs satisfy.
set(vsp_unity_off_targets
    portcore
)

# vsp_apply_unity_exclusions(): marks the sources above in every target that compiles them.
function(vsp_apply_unity_exclusions)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    foreach(target ${vsp_unity_off_targets})
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endif()
    endforeach()
    set(alone "")
    foreach(path ${vsp_unity_alone})
        list(APPEND alone ${PROJECT_SOURCE_DIR}/${path})
    endforeach()
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${children})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(sources ${target} SOURCES)
            if(NOT sources)
                continue()
            endif()
            get_target_property(target_folder ${target} SOURCE_DIR)
            foreach(source ${sources})
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_folder} NORMALIZE
                           OUTPUT_VARIABLE absolute)
                if(absolute IN_LIST alone)
                    set_source_files_properties(${absolute} TARGET_DIRECTORY ${target}
                                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                endif()
            endforeach()
        endforeach()
    endwhile()
endfunction()
