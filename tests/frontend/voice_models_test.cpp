// The English voices' own prosody, read from their Festival definitions where the build found them.
#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "frontend/voice_models.h"

namespace {

// kal has no models of its own and keeps the analysis's stretch and pause factor; ked's settings are
// those of its definition (festvox/ked_diphone.scm: int_lr_params' targets 105 and 15 Hz,
// Duration_Stretch 1.1), with pauses as its tree times them.
TEST(VoiceModels, SettingsAreTheVoicesFestivalOnes) {
    EXPECT_EQ(voice_models_new("kal_diphone"), nullptr);
    FrontendSettings kal;
    frontend_language_defaults(FRONTEND_ENGLISH, "kal_diphone", &kal);
    EXPECT_EQ(kal.stretch, FRONTEND_DEFAULTS.stretch);
    EXPECT_EQ(kal.pause, FRONTEND_DEFAULTS.pause);
    if (!voice_models_built("ked_diphone")) GTEST_SKIP() << "ked's Festival voice was not installed at build time";
    FrontendSettings ked;
    frontend_language_defaults(FRONTEND_ENGLISH, "ked_diphone", &ked);
    EXPECT_EQ(ked.pitch, 105.0);
    EXPECT_EQ(ked.range, 15.0);
    EXPECT_EQ(ked.stretch, 1.1);
    EXPECT_EQ(ked.pause, 1.0);
    EXPECT_EQ(ked.names, NAMES_CLUSTER);
}

}  // namespace
