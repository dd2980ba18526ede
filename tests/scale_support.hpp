// What the tests of t1xlfd-scale run as share: made-up fonts, the names t1xlfd gives them,
// and the program run on a folder.
#pragma once

#include <string>
#include <vector>

#include "process.hpp"

namespace testing_support {

// The end of every ISO 8859-1 entry of a made-up font: no sizes, proportional.
inline const std::string kTail = "--0-0-0-0-p-0-iso8859-1";

// Most tests of the folder and the file are about neither the encodings nor the names: they
// ask for ISO 8859-1 alone, which gives every font one entry, whatever encodings the system
// has, and for header names alone, which t1xlfd gives each font (the usual names beside
// them are tested in usual_names_test.cpp).
inline const std::vector<std::string> kLatin1Only = {"-c", "iso8859-1", "--header-names"};

// A whole font (hex PFA) whose glyphs, named uniXXXX, cover ISO 8859-1.
std::string font(const std::string& family);

// The ISO 8859-1 name of font(family).
std::string xlfd(const std::string& family);

// args after kLatin1Only.
std::vector<std::string> latin1Only(std::vector<std::string> args);

// t1xlfd-scale run with kLatin1Only and args, nothing on standard input.
Result scale(std::vector<std::string> args);

// t1xlfd-scale run with every encoding, header names alone, and args.
Result scaleAll(std::vector<std::string> args);

// The names in folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);

}  // namespace testing_support
