// Fuzz target of the voice builder: the input is a group file. It is parsed, and when it is small it
// is converted into a voice at a short period and laid out as database bytes. Only the reader's and
// the builder's own refusals may end an input; any other exception or fault is a finding.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "voicebuilder/voice.h"

namespace {

// The conversion costs some thousands of operations per residual sample: beyond this, an input
// would slow the fuzzer down without reaching new code.
constexpr std::size_t CONVERTED_SAMPLES = 20000;
constexpr std::size_t CONVERTED_DIPHONES = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    try {
        GroupFile group = group_file_parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
        std::size_t samples = 0;
        for (const GroupDiphone& d : group.diphones) samples += d.residual.size();
        if (samples > CONVERTED_SAMPLES || group.diphones.size() > CONVERTED_DIPHONES) return 0;
        VoiceProfile profile = profile_default();
        profile.convert.period = 32;
        dbwriter::database_bytes(build_voice(std::move(group), profile));
    } catch (const GroupFileError&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
