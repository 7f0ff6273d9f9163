#pragma once

#include <ostream>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The entry functions of the fuzz targets (fuzz/): each takes one input of arbitrary bytes,
// runs it through the program's own code for outside input and checks the rules that must hold
// for every input. The fuzzers call them from LLVMFuzzerTestOneInput; the corpus test replays
// every stored input through the same functions with the normal compiler.
//
// Where an input holds several values, the byte 0xFF separates them (it never occurs in
// UTF-8 text, so seeds stay readable).
namespace FuzzTargets {
// Called when an input breaks a rule. Without a handler the process prints the rule and
// aborts, so that the fuzzer keeps the input.
using ViolationHandler = std::function<void(const QString& rule)>;
void SetViolationHandler(ViolationHandler handler);

// A member page (body 0xFF Content-Type) through the body decoding and the video-link rule.
int MemberPage(const uint8_t* data, size_t size);
// A playlist (body 0xFF Content-Type 0xFF the playlist's address) through the body decoding,
// the stream-line rule and the acceptance of the stream URL.
int Playlist(const uint8_t* data, size_t size);
// Converter output, read in chunks that end at each 0xFF, through the runner's output handler
// with a log area, and the progress display's arithmetic on what it parsed. Needs a
// QApplication.
int ConverterOutput(const uint8_t* data, size_t size);
// A user name and a password (separated by 0xFF) through the log-in form body.
int FormBody(const uint8_t* data, size_t size);

struct Target {
    const char* name; // the folder names under fuzz/corpus and fuzz/crashes
    int (*run)(const uint8_t* data, size_t size);
};
const std::vector<Target>& All();
inline void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}
} // namespace FuzzTargets
