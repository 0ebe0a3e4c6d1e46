#pragma once
// Where a port's pipeline gets its transport and its on-the-fly control from: the driver's
// network transports and command channels, or parts that the host installed in their place
// (a test that records what the pipeline sends, a benchmark that measures the port alone).

#include "driver/core/pipeline/build_connection.h"

// The parts every port of this image builds its pipeline from.
IPipelineParts& PortPipelineParts();

// Installs `parts` for the pipelines built from now on; null goes back to the driver's own.
// The installed parts must outlive every pipeline built with them.
extern "C" __attribute__((visibility("default"))) void MirelUsePipelineParts(IPipelineParts* parts);
inline constexpr const char* kMirelUsePipelinePartsSymbol = "MirelUsePipelineParts";
using MirelUsePipelinePartsFunction = void (*)(IPipelineParts* parts);
