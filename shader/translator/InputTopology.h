#pragma once
#include "shader/translator/Topology.h"
