#pragma once

namespace accounting {
} // namespace accounting
