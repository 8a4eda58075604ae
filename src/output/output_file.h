// The output file of a run, for the format chosen with -format=: where each pass starts
// in the image, and what the file receives once pass 2 has filled the image.
#pragma once
#include <cstdint>

#include "util/options.h"

// Sets the counters (and the file's fixed mapping, if it has one) for a new pass.
void Start_Pass_Counters(Output_Format format);

struct Output_Bytes {
    const std::uint8_t *bytes = nullptr;
    std::uint32_t size = 0;
    bool executable = false; // created with the execute permissions (0777 less the umask)
    bool ok = false;         // false: a report was made, nothing is to be written
};

// After pass 2: the bytes of the file. The flat image is the first out_crt bytes; an
// executable gets its headers in the image's first bytes, which the passes left free.
Output_Bytes Finish_Output(Output_Format format);
