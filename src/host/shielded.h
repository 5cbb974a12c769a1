// No C++ exception may reach the player: every entry point runs its body through Shielded.
#pragma once

namespace pellidor {

template <typename Body, typename Result>
Result Shielded(Body body, Result fallback) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
void ShieldedVoid(Body body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace pellidor
