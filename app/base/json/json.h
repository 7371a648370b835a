// The JSON layer: records declare their fields once (tipos.h); the writer
// (escrita.h) and the structural copy (copia.h) work from those tables. The
// reader is in leitura.h, apart because it pulls in the parser's header.
#pragma once

#include "app/base/json/copia.h"
#include "app/base/json/escrita.h"
#include "app/base/json/tipos.h"
#include "app/base/json/utf8.h"
