// Precompiled for the test programs.
#pragma once
#include "CorePch.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <QtCore/QTemporaryDir>
