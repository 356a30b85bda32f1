// Hashed lookups in two fixed tables of the flite library that its models search name by name on
// every call: the phone set (this module defines the library's phone_id, which the library calls
// through the dynamic linker) and the English function-word lists behind the "gpos" feature (a
// feature function of the same answers replaces the voice's). The answers are the library's own.
#pragma once

struct cst_voice_struct;

// Replaces the voice's "gpos" feature function, registered by the English language, with one that
// hashes the word; the voice must have the English language.
void model_tables_install(cst_voice_struct* voice);
