// The Finnish analysis of Festival's Finnish voices (suo_fi_lj_diphone, hy_fi_mv_diphone), written
// natively: Festival's token rules, letter-to-sound rules, phrasing, pauses, duration tree and
// F0 model, with its data packed from the voices' Scheme files at build time.
#pragma once

struct Frontend;
struct FrontendSettings;

// Fills the record's analysis (freed by its close slot) and its speak and close slots for the voice
// (Festival's name of it; another name is a FatalError 1).
void finnish_open(Frontend* frontend, const char* voice);
// The settings that speak the voice as Festival does: pitch is the F0 model's base (Hz), range the
// span above it that targets may reach (Hz), stretch its duration stretch, pause a factor on pauses.
void finnish_defaults(const char* voice, FrontendSettings* settings);
