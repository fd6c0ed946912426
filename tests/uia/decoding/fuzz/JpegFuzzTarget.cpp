// libFuzzer entry point for the JPEG decoder of pictures (built with clang only).
#include "../DecoderExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QX::UIATest::exerciseDecoder(QX::UIATest::eDecoder::Jpeg, data, size);
    return 0;
}
