// The JSON layer: records declare their fields once (tipos.h); the writer
// (escrita.h) and the structural copy (copia.h) work from those tables. The
// reader is in leitura.h, apart because it pulls in the parser's header.
#pragma once

#include "app/json/copia.h"
#include "app/json/escrita.h"
#include "app/json/tipos.h"
#include "app/json/utf8.h"
