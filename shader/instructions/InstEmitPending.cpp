// Emitters that are not written yet: each is bound in the opcode table like any other
// emitter and forwards to the shared placeholder, so a shader that reaches one fails with a
// not-implemented error naming it instead of being skipped silently.
//
// To write an emitter: define it in its family's file and delete its line here.

#include "shader/instructions/InstEmit.h"

#define QARN_PENDING_EMITTER(name)                                                                 \
    void name(EmitterContext&) { NotImplementedEmitter(#name); }

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {


QARN_PENDING_EMITTER(SuatomB)

QARN_PENDING_EMITTER(Suatom)

QARN_PENDING_EMITTER(SuatomB2)

QARN_PENDING_EMITTER(SuatomCasB)

QARN_PENDING_EMITTER(SuatomCas)

QARN_PENDING_EMITTER(SuldDB)

QARN_PENDING_EMITTER(SuldD)

QARN_PENDING_EMITTER(SuldB)

QARN_PENDING_EMITTER(Suld)

QARN_PENDING_EMITTER(SuredB)

QARN_PENDING_EMITTER(Sured)

QARN_PENDING_EMITTER(SustDB)

QARN_PENDING_EMITTER(SustD)

QARN_PENDING_EMITTER(SustB)

QARN_PENDING_EMITTER(Sust)

QARN_PENDING_EMITTER(Tex)

QARN_PENDING_EMITTER(TexB)

QARN_PENDING_EMITTER(Texs)

QARN_PENDING_EMITTER(TexsF16)

QARN_PENDING_EMITTER(Tld)

QARN_PENDING_EMITTER(TldB)

QARN_PENDING_EMITTER(Tlds)

QARN_PENDING_EMITTER(TldsF16)

QARN_PENDING_EMITTER(Tld4)

QARN_PENDING_EMITTER(Tld4B)

QARN_PENDING_EMITTER(Tld4s)

QARN_PENDING_EMITTER(Tld4sF16)

QARN_PENDING_EMITTER(Tmml)

QARN_PENDING_EMITTER(TmmlB)


QARN_PENDING_EMITTER(Txd)

QARN_PENDING_EMITTER(TxdB)

QARN_PENDING_EMITTER(Txq)

QARN_PENDING_EMITTER(TxqB)


} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
