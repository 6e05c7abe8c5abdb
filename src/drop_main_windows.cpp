// sonvex-drop.exe: files dropped onto it in Explorer (or named on its
// command line) are each converted into a new file beside them,
// NAME-sonvex.wav. An existing file of that name is kept and the input
// skipped. sonvex itself leaves nothing at the output's name when it fails,
// so nothing is ever removed here. The window stays open until a key is
// pressed, when there is a console to press it in.
#include <conio.h>
#include <windows.h>

#include <string>

#include "batch_convert.h"

namespace {

// NAME-sonvex.EXT beside the input; dots and spaces at the end of the name,
// which Windows' own calls would drop, are dropped first.
std::wstring outputBeside(const std::wstring& given)
{
    const size_t nameStart = given.find_last_of(L'\\') + 1;
    std::wstring input = given;
    while (input.size() > nameStart + 1 && (input.back() == L'.' || input.back() == L' ')) {
        input.pop_back();
    }
    const size_t dot = input.find_last_of(L'.');
    if (dot == std::wstring::npos || dot < nameStart) {
        return input + L"-sonvex";
    }
    return input.substr(0, dot) + L"-sonvex" + input.substr(dot);
}

// 0 when converted or skipped, -1 when it failed.
int dropOne(const std::wstring& program, const std::wstring& given)
{
    const std::wstring input = batchExactPath(given);
    if (!batchExists(input) && batchIsDevice(given)) {
        batchSay(BatchText::IsDevice, given);
        return -1;
    }
    const std::wstring output = outputBeside(input);
    if (batchExists(output)) {
        batchSay(BatchText::OutputExists, output);
        return 0;
    }
    // Success is told only for a result that is there.
    if (batchConvert(program, input, output, false) != 0 || !batchExists(output)) {
        batchSay(BatchText::Failed, input);
        return -1;
    }
    batchSay(BatchText::Converted, output);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int status = 0;
    if (argc < 2) {
        batchSay(BatchText::DropUsage);
    } else {
        const std::wstring program = batchProgram();
        if (program.empty()) {
            status = -1;
        }
        for (int i = 1; i < argc && !program.empty(); ++i) {
            if (dropOne(program, argv[i]) != 0) {
                status = -1;
            }
        }
    }
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        batchSay(BatchText::PressAnyKey);
        _getwch();
    }
    return status;
}
