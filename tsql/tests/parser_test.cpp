#include <gtest/gtest.h>
#include "tsql/Parser.h"
