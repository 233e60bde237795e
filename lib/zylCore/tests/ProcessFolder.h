// The folder of its own that every test and benchmark program makes in the temporary folder.
#pragma once

#include <string>

namespace zyl::Test
{
//! "zyl-<program>-<process id>-<random>" in the temporary folder, made by this process alone and
//! open to it alone, removed with all it holds on every way out (signals too); the documents
//! folder of the program's contexts, unless a test names another. Empty when it could not be made.
const std::string& getProcessFolder();

//! The same, for tests that act as other users: made where every user may pass through to it,
//! whatever the temporary folder is (a private TMPDIR), and open to them (0755). Empty when no
//! such place can be found or it could not be made.
const std::string& getOpenProcessFolder();
} // namespace zyl::Test
