// Exit statuses of mendora-cli, the same for every command.
#pragma once

namespace mendora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the command failed or logged an error record
inline constexpr int kExitUsage = 2;     // the command line could not be parsed
inline constexpr int kExitCanceled = 130;  // stopped by SIGINT or SIGTERM

}  // namespace mendora::cli
