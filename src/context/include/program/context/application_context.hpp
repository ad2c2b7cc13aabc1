#pragma once
// Keyloft's application context: the shell's context record filled from the data that the
// generator wrote from this program's documents (src/context/) for the variant being built.

#include "context/application_context.hpp"

namespace keyloft::context {

// Builds the context from the generated constant data. A malformed value is fatal
// ("called `Result::unwrap()` on an `Err` value: ..."), which the generator rules out at build time.
weft::context::ApplicationContext make_application_context();

}  // namespace keyloft::context
