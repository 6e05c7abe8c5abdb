#include "main.h"

#include <cwchar>
#include <string>
#include <vector>

#include "convert.h"
#include "messages.h"
#if defined(_WIN32)
#include "wide_path.h"
#endif
#include "process.h"
#include "wav_info.h"

void usage()
{
    msgErr(Msg::Usage);
}

int sonvexRun(int argc, char** argv)
{
    if (argc != 3) {
        usage();
        return -1;
    }
    processSetUp();
    WavInfo info{};
    if (convertRun(argv[1], argv[2], info) != 0) {
        return -1;
    }
    msgOut(Msg::Converted, argv[1], argv[2]);
    return 0;
}

#if defined(_WIN32)
// Windows hands over the command line as UTF-16 here; the narrow main would
// get it through the system code page, which loses every character the code
// page lacks and maps some to look-alikes (é to e), naming another file.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(pathFromWide(argv[i], std::wcslen(argv[i])));
    }
    std::vector<char*> pointers;
    for (auto& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    return sonvexRun(argc, pointers.data());
}
#else
int main(int argc, char** argv)
{
    return sonvexRun(argc, argv);
}
#endif
