// An English voice's own prosody, where its Festival definition has models of its own: its duration
// tree and z-score table, walked over the flite library's analysis with Festival's meaning of every
// feature the tree asks, and the F0 targets and duration stretch its definition sets. Read from the
// voice's Festival files packed at build time; a voice without them (kal, or ked built without its
// Festival package) keeps the library's models.
#pragma once

struct cst_voice_struct;
struct FrontendSettings;
struct VoiceModels;

// Whether this build holds models of the voice of that Festival name.
int voice_models_built(const char* voice);
// The voice's models, parsed; null when this build has none. Freed by voice_models_free.
VoiceModels* voice_models_new(const char* voice);
void voice_models_free(VoiceModels* models);
// Festival's settings of the voice: pitch and range from its F0 targets (int_lr_params), stretch from
// its Duration_Stretch, and pauses unscaled; the other fields are left as they are.
void voice_models_defaults(const VoiceModels* models, FrontendSettings* settings);
// Makes the models the duration model of the library's voice, which borrows them: free them only
// after the voice is deleted.
void voice_models_install(const VoiceModels* models, cst_voice_struct* voice);
