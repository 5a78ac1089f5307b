// Stands in for verdalune-xls-reader in the tests of how the program treats
// a reader that misbehaves. It takes the reader's arguments, reads the path
// from standard input like the reader and acts by the path's file name:
//   crash.xls   dies of a signal          exit.xls   ends with status 7
//   garbage.xls writes bytes that are no row stream
//   hang.xls    never ends                flood.xls  writes without end
//   cut.xls     stops in the middle of a row
// and any other name ends at once with status 0, having written nothing.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main()
{
    std::string path;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        path.append(buffer, got);
    }
    const auto is = [&path](const char* name) {
        const std::string suffix = std::string("/") + name;
        return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (is("crash.xls")) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    } else if (is("exit.xls")) {
        return 7;
    } else if (is("garbage.xls")) {
        std::fputs("<html>not rows</html>\n", stdout);
    } else if (is("hang.xls")) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    } else if (is("flood.xls")) {
        static const std::string block(1 << 16, 'x');
        for (;;) {
            if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
                return 1;
            }
        }
    } else if (is("cut.xls")) {
        // The magic, a row of two cells, then half of a cell's length.
        std::fwrite("VXLS\x01R\x02\x00\x00\x00\x01\x00\x00\x00x\x05\x00", 1, 17, stdout);
    }
    return 0;
}
