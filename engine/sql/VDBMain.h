// The engine's component unit: the database, session and dataset classes the application uses.
#pragma once

#include "engine/sql/VDBDatabase.h"
#include "engine/sql/VDBField.h"
#include "engine/sql/VDBQuery.h"
#include "engine/sql/VDBSession.h"
#include "engine/sql/VDBTable.h"
