#pragma once
// The lingo names the console's windows still use, while their code moves to
// the new ones (lingo::LingoEngine, ...). Delete this file with the last use.
#include "lingo/DesignedLexicon.h"
#include "lingo/Lexicon.h"
#include "lingo/LingoEngine.h"
#include "lingo/ProgrammableLexicon.h"
#include "lingo/TranslatableItems.h"
#include "lingo/WindowTranslator.h"
#include "lingo/ui/LanguageFlagsCombo.h"
#include "lingo/ui/LanguageManager.h"

using TLingoEngine = lingo::LingoEngine;
using TLingoClient = lingo::WindowTranslator;
using TDesignedLexicon = lingo::DesignedLexicon;
using TProgrammableLexicon = lingo::ProgrammableLexicon;
using TLingoItems = lingo::TranslatableItems;
using TLangFlagsCombo = lingo::LanguageFlagsCombo;
using TLFEncoding = lingo::LanguageFileEncoding;
using TLexicon = lingo::Lexicon;
using TComponentStructure = lingo::ComponentStructure;
using TStructLine = lingo::StructLine;
using lingo::pnCaption;
using lingo::pnHint;
