// The database file that the builder writes: replaced whole, never rewritten in place.
#pragma once

#include <string>

// Writes the bytes to `path` through a temporary file in the same directory, flushed to the disk and
// then renamed over it: a synth reading the old voice meanwhile keeps reading it whole, and a failure
// leaves it as it was, without the temporary file. A symbolic link keeps pointing at the new file; a
// path that names something other than a regular file (a FIFO, a device) is written directly. The new
// file keeps the old one's permissions, or gets those of a file created under the umask. Throws
// std::runtime_error naming the path and the reason.
void voice_file_write(const std::string& path, const std::string& bytes);
