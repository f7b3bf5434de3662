#pragma once

namespace quellin {

// Who plays against whom: one player alone, a person against the computer, or two people on
// two clients. The game form, the replay files and the server all use this one enum.
enum class GameMode { Practice, Cpu, Online };

} // namespace quellin
