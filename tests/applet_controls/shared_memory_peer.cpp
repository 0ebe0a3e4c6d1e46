// A second process for the shared-memory tests: it boots a machine of its own and runs
// commands read line by line from standard input, answering each with one line:
//   create <name> <size>   "ok" or "fail"
//   open <name>            "ok" or "fail"
//   count                  the block's reference count
//   write <number>         stores the number in the first data word; "ok"
//   close                  "ok"
//   quit                   ends (closing the block first)
// With the named-objects folder of another computer as its argument it is a second program of
// that computer (it sees that computer's named objects); without, a computer of its own.

#include "applet/common/shared_memory.h"
#include "platform/kernel/kernel.h"
#include "platform/machine/machine.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::filesystem::path state = std::filesystem::temp_directory_path() /
                                  ("vsp-peer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(state);
    int status = 0;
    {
        vsp::MachineOptions options;
        options.stateFolder = state;
        vsp::Machine machine(options);
        bool joined = true;
        if (argc > 1) {
            // One machine runs on a state folder at a time, so this computer joins the other
            // one's named objects the way the files go: its own folder for them (in this
            // process's session) becomes a link to the other computer's, before any is made.
            std::filesystem::path own = vsp::Kernel::Get().Options().namedObjectsFolder;
            std::error_code error;
            std::filesystem::create_directories(argv[1], error);
            std::filesystem::remove_all(own, error);
            std::filesystem::create_directories(own.parent_path(), error);
            std::filesystem::create_directory_symlink(argv[1], own, error);
            if (error) {
                std::cerr << "cannot join " << argv[1] << ": " << error.message() << "\n";
                joined = false;
            }
        }
        {
            CSharedMemory block;
            std::string line;
            while (joined && std::getline(std::cin, line)) {
                std::istringstream words(line);
                std::string command;
                words >> command;
                if (command == "create") {
                    std::string name;
                    DWORD size = 0;
                    words >> name >> size;
                    std::cout << (block.Create(name.c_str(), size) ? "ok" : "fail") << std::endl;
                } else if (command == "open") {
                    std::string name;
                    words >> name;
                    std::cout << (block.Open(name.c_str()) ? "ok" : "fail") << std::endl;
                } else if (command == "count") {
                    std::cout << block.GetReferenceCount() << std::endl;
                } else if (command == "write") {
                    DWORD value = 0;
                    words >> value;
                    if (block.GetDataSize() >= sizeof(DWORD))
                        block.GetData()[0] = value;
                    std::cout << "ok" << std::endl;
                } else if (command == "close") {
                    block.Close();
                    std::cout << "ok" << std::endl;
                } else if (command == "quit") {
                    break;
                } else {
                    std::cout << "unknown" << std::endl;
                }
            }
        }
        status = machine.Shutdown().Clean() && joined ? 0 : 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return status;
}
