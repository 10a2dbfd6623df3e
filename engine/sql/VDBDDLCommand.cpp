// Statement objects of the definition and transaction statements.
#include "engine/sql/VDBDDLCommand.h"

#include <cctype>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// Turns the tokens of definition and transaction statements into the fields of statement objects,
// and prints those objects back as text. A Parse starts with the shared lexer on a keyword of its
// statement and moves it forward; the helpers continue from the token their caller left current
// and stop on the first one they do not use. That hand-over is the contract to keep when a step is
// added or moved. CREATE TABLE and ALTER TABLE share the parsers for columns, primary keys and
// foreign keys, which append to lists on their common base. Syntax errors are raised at the token
// that does not fit.
constexpr std::int32_t kErrTableOpen = 30500;
constexpr std::int32_t kErrElementSep = 30501;
constexpr std::int32_t kErrFieldName = 30502;
constexpr std::int32_t kErrNotNull = 30503;
constexpr std::int32_t kErrDefaultTwice = 30504;
constexpr std::int32_t kErrBoundInteger = 30505;
// Several checks raise the same text, such as "')' or ',' symbol expected", under different codes,
// so the code is what tells the places apart.
constexpr std::int32_t kErrOptionSep = 30506;
constexpr std::int32_t kErrConstraintName = 30507;
constexpr std::int32_t kErrKeyOpen = 30508;
constexpr std::int32_t kErrKeyField = 30509;
constexpr std::int32_t kErrKeySep = 30510;
constexpr std::int32_t kErrAutoincType = 30511;
constexpr std::int32_t kErrAutoincOption = 30512;
constexpr std::int32_t kErrAutoincSep = 30513;
constexpr std::int32_t kErrComment = 30514;
constexpr std::int32_t kErrIfExists = 30515;
constexpr std::int32_t kErrIfNotExists = 30516;
constexpr std::int32_t kErrAlterAction = 30517;
constexpr std::int32_t kErrAddOpen = 30518;
constexpr std::int32_t kErrDropField = 30519;
constexpr std::int32_t kErrRenameTo = 30520;
constexpr std::int32_t kErrRenameName = 30521;
constexpr std::int32_t kErrForeignKey = 30522;
constexpr std::int32_t kErrReferences = 30523;
constexpr std::int32_t kErrReferentialAction = 30524;
constexpr std::int32_t kErrIndexOn = 30525;
constexpr std::int32_t kErrIndexName = 30526;
constexpr std::int32_t kErrViewAs = 30527;
constexpr std::int32_t kErrViewQuery = 30528;
constexpr std::int32_t kErrObjectName = 30529;
constexpr std::int32_t kErrPrimaryKeyWord = 30530;
constexpr std::int32_t kErrAlterModifyOpen = 30531;
constexpr std::int32_t kErrBlobAlgorithm = 30532;
constexpr std::int32_t kErrAlterPrimaryKey = 30533;

using TRW = TReservedWord;

bool IsName(const TToken& t)
{
    return VDBIsIdentifier(t, true);
}

// The message needs a '%s' for the token's text and then two %d, for its line and its column.
void ExpectName(const TToken& t, std::int32_t code, std::string_view message)
{
    if (!IsName(t)) {
        VDBRaiseAtToken(code, message, t);
    }
}

// [-] integer, from the current token on; the cursor ends after it.
std::int64_t ReadInteger(TVDBLexer& lexer)
{
    bool negative = false;
    const TToken* t = &lexer.GetCurrentToken();
    // A plus sign is accepted and dropped. After either sign the digits must be the very next
    // token.
    if (t->IsSymbol("-") || t->IsSymbol("+")) {
        negative = t->IsSymbol("-");
        t = &lexer.GetNextToken();
    }
    // At most 18 digits pass, leading zeros included, so the largest value is 999999999999999999
    // and std::stoll cannot overflow. INT64_MAX has 19 digits and is refused when written out.
    if (t->TokenType != TTokenType::tktInt || t->Text.size() > 18) {
        VDBRaiseAtToken(kErrBoundInteger, "Integer expected, but '%s' found at line %d, column %d", *t);
    }
    const std::int64_t value = std::stoll(t->Text);
    lexer.GetNextToken();
    return negative ? -value : value;
}

// ( key-column { , key-column } ), from "(" on.
std::vector<TSQLKeyField> ReadKeyFields(TVDBLexer& lexer)
{
    if (lexer.GetCurrentToken().TokenType != TTokenType::tktLeftParenthesis) {
        VDBRaiseExpected(kErrKeyOpen, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                         lexer.GetCurrentToken());
    }
    std::vector<TSQLKeyField> fields;
    // Each round starts on the "(" or on a "," and steps over it to the next field name.
    for (;;) {
        const TToken& name = lexer.GetNextToken();
        ExpectName(name, kErrKeyField, "Field name expected, but '%s' found at line %d, column %d");
        TSQLKeyField field;
        field.FieldName = name.Text;
        // The flags may come in either order and may repeat; the last of a kind wins. The token
        // that ends this loop is the separator tested below.
        for (;;) {
            const TToken& flag = lexer.GetNextToken();
            if (flag.Is(TRW::rwDESC) || flag.Is(TRW::rwASC)) {
                field.Descending = flag.Is(TRW::rwDESC);
            } else if (flag.Is(TRW::rwNOCASE) || flag.Is(TRW::rwCASE)) {
                field.CaseInsensitive = flag.Is(TRW::rwNOCASE);
            } else {
                break;
            }
        }
        fields.push_back(std::move(field));
        const TToken& sep = lexer.GetCurrentToken();
        if (sep.TokenType == TTokenType::tktRightParenthesis) {
            lexer.GetNextToken();
            return fields;
        }
        if (sep.TokenType != TTokenType::tktComma) {
            VDBRaiseAtToken(kErrKeySep, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                            sep);
        }
    }
}

// Starts on the word CONSTRAINT and ends after the name. The text is copied before the lexer moves
// on.
std::string ReadConstraintName(TVDBLexer& lexer)
{
    const TToken& name = lexer.GetNextToken();
    ExpectName(name, kErrConstraintName, "Constraint name expected, but '%s' found at line %d, column %d");
    std::string result = name.Text;
    lexer.GetNextToken();
    return result;
}

// AUTOINC ( option { , option } ), from "(" on.
void ParseAutoincOptions(TVDBLexer& lexer, TSQLFieldDef& def)
{
    // Only a list in parentheses gets here, so Print writes the counter's options only for a
    // column that had such a list.
    def.newAutoinc = true;
    for (;;) {
        const TToken& option = lexer.GetNextToken();
        if (option.Is(TRW::rwINCREMENT)) {
            lexer.GetNextToken();
            def.AutoincIncrement = ReadInteger(lexer);
        } else if (option.Is(TRW::rwINITIALVALUE)) {
            lexer.GetNextToken();
            // The INITIALVALUE number lives in AutoincLastValue, and Print writes that field under
            // the word INITIALVALUE again.
            def.AutoincLastValue = ReadInteger(lexer);
        } else if (option.Is(TRW::rwMINVALUE)) {
            lexer.GetNextToken();
            def.AutoincMinValue = ReadInteger(lexer);
        } else if (option.Is(TRW::rwMAXVALUE)) {
            lexer.GetNextToken();
            def.AutoincMaxValue = ReadInteger(lexer);
        } else if (option.Is(TRW::rwNOMINVALUE)) {
            // For the counter a missing bound is stored as a number, 0 here and INT64_MAX below,
            // so Print shows MINVALUE 0. The column options of the same name clear the value
            // instead.
            def.AutoincMinValue = 0;
            lexer.GetNextToken();
        } else if (option.Is(TRW::rwNOMAXVALUE)) {
            def.AutoincMaxValue = INT64_MAX;
            lexer.GetNextToken();
        } else if (option.Is(TRW::rwCYCLED) || option.Is(TRW::rwNOCYCLED)) {
            def.AutoincCycled = option.Is(TRW::rwCYCLED);
            lexer.GetNextToken();
        } else if (const std::string_view row = VDBFindSQLTypeRow(option.Text); !row.empty()) {
            // A type name used as an option picks the width of the counter: a type whose row is
            // INTEGER turns the column type AUTOINC into AUTOINCINTEGER. Rows that are not listed
            // leave width empty and raise below.
            static constexpr std::pair<std::string_view, std::string_view> kWidths[] = {
                {"SIGNEDINT8", "AUTOINCSHORTINT"},   {"SIGNEDINT16", "AUTOINCSMALLINT"},
                {"INTEGER", "AUTOINCINTEGER"},       {"SIGNEDINT64", "AUTOINCLARGEINT"},
                {"UNSIGNEDINT8", "AUTOINCBYTE"},     {"UNSIGNEDINT16", "AUTOINCWORD"},
                {"UNSIGNEDINT32", "AUTOINCCARDINAL"}};
            std::string_view width;
            for (const auto& [integer, autoinc] : kWidths) {
                if (row == integer) {
                    width = autoinc;
                }
            }
            // The column type must still be plain AUTOINC. Once a width is applied its name is,
            // say, AUTOINCBYTE, so a second width in the same list raises here.
            if (width.empty() || def.FieldType.Name != "AUTOINC") {
                VDBRaise(kErrAutoincType, "Unsupported Autoinc DataType (%s) found at line %d, column %d",
                         {option.Text, option.LineNum, option.ColumnNum});
            }
            def.FieldType.Name = std::string(width);
            lexer.GetNextToken();
        } else {
            VDBRaiseAtToken(kErrAutoincOption,
                            "')' or ',' symbol expected, but '%s' found at line %d, column %d", option);
        }
        // Every branch above has moved past the last token of its option or raised, so the current
        // token has to be the separator.
        const TToken& sep = lexer.GetCurrentToken();
        if (sep.TokenType == TTokenType::tktRightParenthesis) {
            lexer.GetNextToken();
            return;
        }
        if (sep.TokenType != TTokenType::tktComma) {
            VDBRaiseAtToken(kErrAutoincSep,
                            "')' or ',' symbol expected, but '%s' found at line %d, column %d", sep);
        }
    }
}

// Tells a type from a column option where the type may be left out: in MODIFY (c NOT NULL) the
// word NOT must not be read as a type. DECIMAL, NUMERIC and DEC are tested as reserved words,
// apart from the type rows, and GUID by its text in any letter case, as long as it is a string
// token.
bool StartsType(const TToken& t)
{
    if (t.Is(TRW::rwDECIMAL) || t.Is(TRW::rwNUMERIC) || t.Is(TRW::rwDEC) ||
        !VDBFindSQLTypeRow(t.Text).empty()) {
        return true;
    }
    std::string upper = t.Text;
    for (char& c : upper) {
        // The cast is needed because std::toupper is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return t.TokenType == TTokenType::tktString && upper == "GUID";
}

// ASC and CASE leave no word in the text; a field with both flags set prints as its name followed
// by DESC NOCASE.
void AppendKeyFields(std::string& out, const std::vector<TSQLKeyField>& fields)
{
    out += '(';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += fields[i].FieldName;
        if (fields[i].Descending) {
            out += " DESC";
        }
        if (fields[i].CaseInsensitive) {
            out += " NOCASE";
        }
    }
    out += ')';
}

void AppendNames(std::string& out, const std::vector<std::string>& names)
{
    out += '(';
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += names[i];
    }
    out += ')';
}

} // namespace

// Writes what the statement gave and no more: the flags starting with "new" separate a given
// option from one at its default. A MODIFY that only makes column c required prints as "c NOT
// NULL", without a type. PrimaryKey and Unique have no such flag, as they can only be switched on.
// A new option needs its flag set in ParseFieldDef and its own test here.
void TSQLFieldDef::Print(std::string& out) const
{
    out += FieldName;
    if (newFieldType) {
        out += ' ' + FieldType.Name;
        if (FieldType.Length > 0) {
            out += '(' + std::to_string(FieldType.Length) + ')';
        }
    }
    // INCREMENT is written even if the statement left it out; the other numbers are written only
    // if they have a value.
    if (newAutoinc) {
        out += " (INCREMENT " + std::to_string(AutoincIncrement);
        if (AutoincLastValue) {
            out += " INITIALVALUE " + std::to_string(*AutoincLastValue);
        }
        if (AutoincMinValue) {
            out += " MINVALUE " + std::to_string(*AutoincMinValue);
        }
        if (AutoincMaxValue) {
            out += " MAXVALUE " + std::to_string(*AutoincMaxValue);
        }
        out += AutoincCycled ? " CYCLED)" : ")";
    }
    if (newRequired) {
        out += Required ? " NOT NULL" : " NULL";
    }
    if (newDefaultValue) {
        out += " DEFAULT ";
        // The null test comes first, since a null default may carry a string or date type and
        // would otherwise be printed as quoted text. Strings and dates are quoted and converted to
        // UTF-8, and other types are written bare.
        if (DefaultValue.IsNull()) {
            out += "NULL";
        } else if (DefaultValue.IsStringDataType() || DefaultValue.IsDateTimeDataType()) {
            out += '\'' + VDBAnsiToUTF8(DefaultValue.GetAsString()) + '\'';
        } else {
            out += DefaultValue.GetAsString();
        }
    }
    if (newMinValue) {
        // A set flag without a value is the NOMINVALUE form: the option was given, and it says
        // that there is no bound.
        out += MinValue ? " MINVALUE " + std::to_string(*MinValue) : std::string(" NOMINVALUE");
    }
    if (newMaxValue) {
        out += MaxValue ? " MAXVALUE " + std::to_string(*MaxValue) : std::string(" NOMAXVALUE");
    }
    if (PrimaryKey) {
        out += " PRIMARY KEY";
    }
    if (Unique) {
        out += " UNIQUE";
    }
    if (newBlobBlockSize) {
        out += " BLOBBLOCKSIZE " + std::to_string(BlobBlockSize);
    }
    if (newBlobCompressionMode) {
        out += " BLOBCOMPRESSIONMODE " + std::to_string(BlobCompressionMode);
    }
    if (newBlobCompressionAlgorithm) {
        out += " BLOBCOMPRESSIONALGORITHM " + BlobCompressionAlgorithm;
    }
}

// The lexer has to stand on the first token of the table reference, and ends after it.
void TVDBDDLTableManipulation::ParseTarget()
{
    Target = VDBParseTableTarget(Lexer());
    SetTarget(Target);
}

// Reads one column from its name on and stops on the "," or ")" behind it without consuming it,
// because the callers use that token to choose between another element and the end. The type is
// required unless modify is set, when a column may list just the options to change. Options may
// come in any order. PRIMARY KEY and UNIQUE are recorded twice, on the column and in the
// statement's own list.
void TVDBDDLTableManipulation::ParseFieldDef(bool modify)
{
    TVDBLexer& lexer = Lexer();
    const TToken& name = lexer.GetCurrentToken();
    ExpectName(name, kErrFieldName, "Field name expected, but '%s' found at line %d, column %d");
    TSQLFieldDef def;
    def.FieldName = name.Text;
    lexer.GetNextToken();
    if (!modify || StartsType(lexer.GetCurrentToken())) {
        def.FieldType = VDBParseSQLType(lexer);
        def.newFieldType = true;
        // Only an AUTOINC type takes this list. After another type, a "(" that is still current
        // reaches the option loop and raises kErrOptionSep.
        if (def.FieldType.IsAutoInc() &&
            lexer.GetCurrentToken().TokenType == TTokenType::tktLeftParenthesis) {
            ParseAutoincOptions(lexer, def);
        }
    }
    // Each branch must move the lexer by at least one token, or the loop would see the same token
    // for ever.
    for (;;) {
        const TToken& t = lexer.GetCurrentToken();
        if (t.TokenType == TTokenType::tktComma || t.TokenType == TTokenType::tktRightParenthesis) {
            break;
        }
        // The name of a constraint on a single column is read and dropped; the option it belongs
        // to is handled by the next round.
        if (t.Is(TRW::rwCONSTRAINT)) {
            (void)ReadConstraintName(lexer);
            continue;
        }
        if (t.Is(TRW::rwNOT)) {
            if (!lexer.GetNextToken().Is(TRW::rwNULL)) {
                VDBRaiseAtToken(kErrNotNull,
                                "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d",
                                lexer.GetCurrentToken());
            }
            def.Required = true;
            def.newRequired = true;
            lexer.GetNextToken();
        } else if (t.Is(TRW::rwNULL)) {
            def.Required = false;
            def.newRequired = true;
            lexer.GetNextToken();
        } else if (t.Is(TRW::rwDEFAULT)) {
            // The flag also marks that a DEFAULT was seen, so a second one raises even if both
            // values agree.
            if (def.newDefaultValue) {
                VDBRaise(kErrDefaultTwice, "default value for column '%s' declared twice", {def.FieldName});
            }
            lexer.GetNextToken();
            // The default is a constant: it is computed once here, in the column's value type.
            const auto expression = TVDBExpression::ParseForValueExpression(lexer, Params());
            def.DefaultValue = expression->GetValue();
            // With a type, the value is brought to the column's base type; a null is cleared to
            // that type instead of cast, so it too carries the type. In a MODIFY without a type
            // the column's type is not known here, and the value keeps the type of its expression.
            if (def.newFieldType) {
                const TVDBBaseFieldType type = VDBBaseTypeOf(VDBAdvancedTypeOf(def.FieldType));
                if (def.DefaultValue.IsNull()) {
                    def.DefaultValue.Clear(type);
                } else {
                    def.DefaultValue.Cast(type);
                }
            }
            def.newDefaultValue = true;
        } else if (t.Is(TRW::rwMINVALUE) || t.Is(TRW::rwMAXVALUE)) {
            const bool isMin = t.Is(TRW::rwMINVALUE);
            lexer.GetNextToken();
            (isMin ? def.MinValue : def.MaxValue) = ReadInteger(lexer);
            (isMin ? def.newMinValue : def.newMaxValue) = true;
        } else if (t.Is(TRW::rwNOMINVALUE) || t.Is(TRW::rwNOMAXVALUE)) {
            // The value is cleared but the flag is set, which keeps "no bound" apart from "bound
            // not mentioned".
            const bool isMin = t.Is(TRW::rwNOMINVALUE);
            (isMin ? def.MinValue : def.MaxValue).reset();
            (isMin ? def.newMinValue : def.newMaxValue) = true;
            lexer.GetNextToken();
        } else if (t.Is(TRW::rwPRIMARY)) {
            // KEY may be left out after PRIMARY. Each column marked like this joins the same list,
            // so "a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY DESC" gives the key fields a and b
            // DESC, in column order.
            TSQLKeyField key;
            key.FieldName = def.FieldName;
            if (lexer.GetNextToken().Is(TRW::rwKEY)) {
                lexer.GetNextToken();
            }
            // This loop looks at the current token and moves on only after a flag, so it ends on
            // the first token that is no flag, and the outer loop goes on from there.
            for (;;) {
                const TToken& flag = lexer.GetCurrentToken();
                if (flag.Is(TRW::rwDESC) || flag.Is(TRW::rwASC)) {
                    key.Descending = flag.Is(TRW::rwDESC);
                } else if (flag.Is(TRW::rwNOCASE) || flag.Is(TRW::rwCASE)) {
                    key.CaseInsensitive = flag.Is(TRW::rwNOCASE);
                } else {
                    break;
                }
                lexer.GetNextToken();
            }
            def.PrimaryKey = true;
            PrimaryKeyFields.push_back(std::move(key));
        } else if (t.Is(TRW::rwUNIQUE)) {
            def.Unique = true;
            UniqueFields.push_back(def.FieldName);
            lexer.GetNextToken();
        } else if (t.Is(TRW::rwBLOBBLOCKSIZE) || t.Is(TRW::rwBLOBCOMPRESSIONMODE)) {
            const bool isBlock = t.Is(TRW::rwBLOBBLOCKSIZE);
            lexer.GetNextToken();
            (isBlock ? def.BlobBlockSize : def.BlobCompressionMode) = ReadInteger(lexer);
            (isBlock ? def.newBlobBlockSize : def.newBlobCompressionMode) = true;
        } else if (t.Is(TRW::rwBLOBCOMPRESSIONALGORITHM)) {
            const TToken& algorithm = lexer.GetNextToken();
            ExpectName(algorithm, kErrBlobAlgorithm,
                       "Expression expected, but '%s' found at line %d, column %d");
            def.BlobCompressionAlgorithm = algorithm.Text;
            def.newBlobCompressionAlgorithm = true;
            lexer.GetNextToken();
        } else {
            VDBRaiseAtToken(kErrOptionSep, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                            t);
        }
    }
    FieldDefs.push_back(std::move(def));
}

// Starts on the "(" and ends after the ")". Each round first steps over the "(" or over the "," on
// which ParseFieldDef stopped.
void TVDBDDLTableManipulation::ParseFieldDefList(bool modify)
{
    TVDBLexer& lexer = Lexer();
    for (;;) {
        lexer.GetNextToken();
        ParseFieldDef(modify);
        const TToken& sep = lexer.GetCurrentToken();
        if (sep.TokenType == TTokenType::tktRightParenthesis) {
            lexer.GetNextToken();
            return;
        }
        if (sep.TokenType != TTokenType::tktComma) {
            VDBRaiseAtToken(kErrElementSep,
                            "')' or ',' symbol expected, but '%s' found at line %d, column %d", sep);
        }
    }
}

// The caller has already passed PRIMARY, and KEY is optional here. An index name may stand before
// the fields, but a constraint name handed in wins over it: CONSTRAINT a PRIMARY KEY b (c) sets
// PrimaryIndexName to a and drops b. The fields are added to those that columns marked PRIMARY KEY
// have already put in the list.
void TVDBDDLTableManipulation::ParsePrimaryKey(std::string constraintName)
{
    TVDBLexer& lexer = Lexer();
    if (lexer.GetCurrentToken().Is(TRW::rwKEY)) {
        lexer.GetNextToken();
    }
    const TToken& t = lexer.GetCurrentToken();
    if (t.TokenType != TTokenType::tktLeftParenthesis) {
        ExpectName(t, kErrIndexName, "Token '(' expected, but '%s' found at line %d, column %d");
        if (constraintName.empty()) {
            constraintName = t.Text;
        }
        lexer.GetNextToken();
    }
    // Stays empty when neither place gave a name; PrintElements then leaves the name out.
    PrimaryIndexName = std::move(constraintName);
    for (TSQLKeyField& field : ReadKeyFields(lexer)) {
        PrimaryKeyFields.push_back(std::move(field));
    }
}

// Starts on FOREIGN and ends on the first token after the referential clauses, where the caller
// looks for its separator or its end. The key is built locally and appended last, so an error on
// the way adds nothing to ForeignKeys.
void TVDBDDLTableManipulation::ParseForeignKey(std::string constraintName)
{
    TVDBLexer& lexer = Lexer();
    TSQLForeignKey key;
    key.ConstraintName = std::move(constraintName);
    if (!lexer.GetNextToken().Is(TRW::rwKEY)) {
        VDBRaiseExpected(kErrForeignKey, "Token '%s' expected, but '%s' found at line %d, column %d", "KEY",
                         lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    // The list parser starts on the "(" and ends after the ")", which leaves REFERENCES to be the
    // current token next.
    key.Fields = VDBParseNameList(lexer, kErrForeignKey, kErrKeyField, kErrKeySep, true);
    if (!lexer.GetCurrentToken().Is(TRW::rwREFERENCES)) {
        VDBRaiseExpected(kErrReferences, "Token '%s' expected, but '%s' found at line %d, column %d",
                         "REFERENCES", lexer.GetCurrentToken());
    }
    const TToken& table = lexer.GetNextToken();
    ExpectName(table, kErrReferences, "Table name expected, but '%s' found at line %d, column %d");
    key.ReferencedTable = table.Text;
    lexer.GetNextToken();
    key.ReferencedFields = VDBParseNameList(lexer, kErrReferences, kErrKeyField, kErrKeySep, true);
    // MATCH is optional, but once it is there FULL or PARTIAL must follow; the token's own text is
    // kept.
    if (lexer.GetCurrentToken().Is(TRW::rwMATCH)) {
        const TToken& kind = lexer.GetNextToken();
        if (!kind.Is(TRW::rwFULL) && !kind.Is(TRW::rwPARTIAL)) {
            VDBRaiseExpected(kErrReferentialAction,
                             "Token '%s' expected, but '%s' found at line %d, column %d", "FULL", kind);
        }
        key.Match = kind.Text;
        lexer.GetNextToken();
    }
    // ON DELETE and ON UPDATE may come in either order, and a repeated event overwrites the action
    // given before.
    while (lexer.GetCurrentToken().Is(TRW::rwON)) {
        const TToken& event = lexer.GetNextToken();
        if (!event.Is(TRW::rwDELETE) && !event.Is(TRW::rwUPDATE)) {
            VDBRaiseExpected(kErrReferentialAction,
                             "Token '%s' expected, but '%s' found at line %d, column %d", "DELETE", event);
        }
        std::string& action = event.Is(TRW::rwDELETE) ? key.OnDelete : key.OnUpdate;
        const TToken& a = lexer.GetNextToken();
        // SET and NO count only together with the word after them, which is looked at without
        // moving. A wrong pair therefore leaves the lexer on the first word, and the error names
        // that word. Any other action, RESTRICT included, raises too. The actions are stored in
        // one fixed spelling, which PrintElements writes as it is.
        if (a.Is(TRW::rwCASCADE)) {
            action = "CASCADE";
        } else if (a.Is(TRW::rwSET) &&
                   (lexer.LookNextToken().Is(TRW::rwNULL) || lexer.LookNextToken().Is(TRW::rwDEFAULT))) {
            action = lexer.GetNextToken().Is(TRW::rwNULL) ? "SET NULL" : "SET DEFAULT";
        } else if (a.Is(TRW::rwNO) && lexer.LookNextToken().Is(TRW::rwACTION)) {
            lexer.GetNextToken();
            action = "NO ACTION";
        } else {
            VDBRaiseExpected(kErrReferentialAction,
                             "Token '%s' expected, but '%s' found at line %d, column %d", "CASCADE", a);
        }
        lexer.GetNextToken();
    }
    ForeignKeys.push_back(std::move(key));
}

// Puts the parts in a fixed order, whatever order the statement had: columns, primary key, foreign
// keys, comment. The parts after the columns are set off by "; ", which the parsers above do not
// accept, so the text cannot be parsed back.
std::string TVDBDDLTableManipulation::PrintElements() const
{
    std::string out;
    // Writes the separator only if something stands before the new part, so a lone PRIMARY KEY
    // from an ALTER TABLE starts without one. It returns out itself, so the caller can append to
    // it at once.
    auto part = [&out]() -> std::string& {
        if (!out.empty()) {
            out += "; ";
        }
        return out;
    };
    for (std::size_t i = 0; i < FieldDefs.size(); ++i) {
        out += i == 0 ? "" : ", ";
        FieldDefs[i].Print(out);
    }
    // A key given on a column shows twice, once with the column and once here: for a column a the
    // text ends in "PRIMARY KEY; PRIMARY KEY (a)".
    if (!PrimaryKeyFields.empty()) {
        part() += "PRIMARY KEY ";
        if (!PrimaryIndexName.empty()) {
            out += PrimaryIndexName + ' ';
        }
        AppendKeyFields(out, PrimaryKeyFields);
    }
    for (const TSQLForeignKey& key : ForeignKeys) {
        part() += "FOREIGN KEY ";
        AppendNames(out, key.Fields);
        out += " REFERENCES " + key.ReferencedTable + ' ';
        AppendNames(out, key.ReferencedFields);
        // Clauses that the statement left out are empty strings and are skipped.
        for (const auto& [word, value] :
             {std::pair{" MATCH ", key.Match}, std::pair{" ON DELETE ", key.OnDelete},
              std::pair{" ON UPDATE ", key.OnUpdate}}) {
            if (!value.empty()) {
                out += word + value;
            }
        }
    }
    if (TableComment) {
        part() += "COMMENT '";
        // A quote inside the comment is doubled, as in an SQL literal: it's is written as it''s.
        for (const char c : *TableComment) {
            out += c == '\'' ? std::string("''") : std::string(1, c);
        }
        out += '\'';
    }
    return out;
}

// Starts on the word TABLE. Columns and table constraints may be mixed in the list: the first word
// of an element decides, and what is neither PRIMARY nor FOREIGN is read as a column. Whatever
// parser reads the element, it has to leave the "," or ")" after it current for the test at the
// end of the loop.
void TVDBDDLCreateTable::Parse()
{
    TVDBLexer& lexer = Lexer();
    if (lexer.GetNextToken().Is(TRW::rwIF)) {
        // The tests run from left to right and each one moves the lexer, so on failure the current
        // token is the first word that did not fit.
        if (!lexer.GetNextToken().Is(TRW::rwNOT) || !lexer.GetNextToken().Is(TRW::rwEXISTS)) {
            VDBRaiseExpected(kErrIfNotExists, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "NOT EXISTS", lexer.GetCurrentToken());
        }
        IfNotExists = true;
        lexer.GetNextToken();
    }
    ParseTarget();
    if (lexer.GetCurrentToken().TokenType != TTokenType::tktLeftParenthesis) {
        VDBRaiseExpected(kErrTableOpen, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                         lexer.GetCurrentToken());
    }
    for (;;) {
        const TToken& t = lexer.GetNextToken();
        std::string constraint;
        // A name may only introduce a table constraint here. ReadConstraintName has moved the
        // lexer, so the tests from here on ask for the current token again instead of using t.
        if (t.Is(TRW::rwCONSTRAINT)) {
            constraint = ReadConstraintName(lexer);
            if (!lexer.GetCurrentToken().Is(TRW::rwPRIMARY) && !lexer.GetCurrentToken().Is(TRW::rwFOREIGN)) {
                VDBRaiseExpected(kErrPrimaryKeyWord,
                                 "Token '%s' expected, but '%s' found at line %d, column %d", "PRIMARY",
                                 lexer.GetCurrentToken());
            }
        }
        if (lexer.GetCurrentToken().Is(TRW::rwPRIMARY)) {
            lexer.GetNextToken();
            ParsePrimaryKey(std::move(constraint));
        } else if (lexer.GetCurrentToken().Is(TRW::rwFOREIGN)) {
            ParseForeignKey(std::move(constraint));
        } else {
            ParseFieldDef(false);
        }
        const TToken& sep = lexer.GetCurrentToken();
        if (sep.TokenType == TTokenType::tktRightParenthesis) {
            break;
        }
        if (sep.TokenType != TTokenType::tktComma) {
            VDBRaiseAtToken(kErrElementSep,
                            "')' or ',' symbol expected, but '%s' found at line %d, column %d", sep);
        }
    }
    // This move also steps over the closing parenthesis, so it is needed even when no COMMENT
    // follows.
    if (lexer.GetNextToken().Is(TRW::rwCOMMENT)) {
        const TToken& text = lexer.GetNextToken();
        if (text.TokenType != TTokenType::tktQuotedString) {
            VDBRaiseAtToken(kErrComment,
                            "Error - table comment expected, but ''%s'' found at line %d, column %d", text);
        }
        TableComment = text.Text;
        lexer.GetNextToken();
    }
}

std::string TVDBDDLCreateTable::Print() const
{
    std::string out = IfNotExists ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
    Target.Print(out);
    // The table comment is one of the printed elements, so it appears inside the parentheses
    // although the statement has it after them.
    return out + " (" + PrintElements() + ")";
}

// Starts on the word TABLE, reads the table and then exactly one action. Each branch sets
// AlterType and returns, so only an unknown action word reaches the raise at the end. AlterType
// tells which fields are meaningful: FieldDefs for adding and modifying columns, DropFields for
// dropping them, ConstraintName and Cascade for dropping a constraint, and NewName for both
// renames, with OldName for a column.
void TVDBDDLAlterTable::Parse()
{
    TVDBLexer& lexer = Lexer();
    lexer.GetNextToken();
    ParseTarget();
    const TToken& action = lexer.GetCurrentToken();
    if (action.Is(TRW::rwADD)) {
        const TToken& next = lexer.GetNextToken();
        std::string constraint;
        if (next.Is(TRW::rwCONSTRAINT)) {
            constraint = ReadConstraintName(lexer);
        }
        if (lexer.GetCurrentToken().Is(TRW::rwPRIMARY)) {
            AlterType = TAlterType::atAddConstraintPrimaryKey;
            // KEY is required here, while CREATE TABLE lets it be left out. The lexer stays on it,
            // and ParsePrimaryKey steps over it.
            if (!lexer.GetNextToken().Is(TRW::rwKEY)) {
                VDBRaiseExpected(kErrAlterPrimaryKey,
                                 "Token '%s' expected, but '%s' found at line %d, column %d", "KEY",
                                 lexer.GetCurrentToken());
            }
            ParsePrimaryKey(std::move(constraint));
            return;
        }
        if (lexer.GetCurrentToken().Is(TRW::rwFOREIGN)) {
            AlterType = TAlterType::atAddConstraintForeignKey;
            ParseForeignKey(std::move(constraint));
            return;
        }
        // Neither kind of key followed the name. A column list cannot carry one, so the statement
        // is refused here instead of losing the name.
        if (!constraint.empty()) {
            VDBRaiseExpected(kErrPrimaryKeyWord, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "PRIMARY", lexer.GetCurrentToken());
        }
        AlterType = TAlterType::atAdd;
        if (lexer.GetCurrentToken().Is(TRW::rwCOLUMN)) {
            lexer.GetNextToken();
        }
        // The parentheses are required even for a single column, since ParseFieldDefList begins by
        // stepping over the "(".
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktLeftParenthesis) {
            VDBRaiseExpected(kErrAddOpen, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                             lexer.GetCurrentToken());
        }
        ParseFieldDefList(false);
        return;
    }
    if (action.Is(TRW::rwALTER) || action.Is(TRW::rwMODIFY)) {
        AlterType = TAlterType::atModify;
        const bool modifyWord = action.Is(TRW::rwMODIFY);
        const TToken& next = lexer.GetNextToken();
        // MODIFY COMMENT shares atModify with the column changes; it is recognised by TableComment
        // being set while FieldDefs is empty.
        if (modifyWord && next.Is(TRW::rwCOMMENT)) {
            const TToken& text = lexer.GetNextToken();
            if (text.TokenType != TTokenType::tktQuotedString) {
                VDBRaiseAtToken(kErrComment,
                                "Error - table comment expected, but ''%s'' found at line %d, column %d",
                                text);
            }
            TableComment = text.Text;
            lexer.GetNextToken();
            return;
        }
        // COLUMN may follow ALTER but not MODIFY: after MODIFY it stays current and fails the test
        // for "(" below.
        if (!modifyWord && next.Is(TRW::rwCOLUMN)) {
            lexer.GetNextToken();
        }
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktLeftParenthesis) {
            VDBRaiseExpected(kErrAlterModifyOpen, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "(", lexer.GetCurrentToken());
        }
        ParseFieldDefList(true);
        return;
    }
    if (action.Is(TRW::rwDROP)) {
        const TToken& next = lexer.GetNextToken();
        if (next.Is(TRW::rwCONSTRAINT)) {
            AlterType = TAlterType::atDropConstraint;
            ConstraintName = ReadConstraintName(lexer);
            // Either word may end the statement. RESTRICT is consumed as well, but is kept only as
            // Cascade being false.
            if (lexer.GetCurrentToken().Is(TRW::rwCASCADE) || lexer.GetCurrentToken().Is(TRW::rwRESTRICT)) {
                Cascade = lexer.GetCurrentToken().Is(TRW::rwCASCADE);
                lexer.GetNextToken();
            }
            return;
        }
        AlterType = TAlterType::atDrop;
        if (next.Is(TRW::rwCOLUMN)) {
            lexer.GetNextToken();
        }
        // Both DROP (a, b) and DROP a, b are read. The form without parentheses ends at the first
        // token after a name that is not a comma, and leaves that token current.
        if (lexer.GetCurrentToken().TokenType == TTokenType::tktLeftParenthesis) {
            DropFields = VDBParseNameList(lexer, kErrDropField, kErrDropField, kErrKeySep, true);
            return;
        }
        for (;;) {
            const TToken& name = lexer.GetCurrentToken();
            ExpectName(name, kErrDropField, "Field name expected, but '%s' found at line %d, column %d");
            DropFields.push_back(name.Text);
            if (lexer.GetNextToken().TokenType != TTokenType::tktComma) {
                return;
            }
            lexer.GetNextToken();
        }
    }
    if (action.Is(TRW::rwRENAME)) {
        const TToken& next = lexer.GetNextToken();
        // Both branches end with the lexer on TO, so the code below reads the new name for either.
        // RENAME TO b renames the table and RENAME a TO b a column, with COLUMN optional before a.
        if (next.Is(TRW::rwTO)) {
            AlterType = TAlterType::atRenameTable;
        } else {
            AlterType = TAlterType::atRenameColumn;
            if (next.Is(TRW::rwCOLUMN)) {
                lexer.GetNextToken();
            }
            const TToken& old = lexer.GetCurrentToken();
            ExpectName(old, kErrRenameName, "Field name expected, but '%s' found at line %d, column %d");
            OldName = old.Text;
            if (!lexer.GetNextToken().Is(TRW::rwTO)) {
                VDBRaiseExpected(kErrRenameTo, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 "TO", lexer.GetCurrentToken());
            }
        }
        const TToken& name = lexer.GetNextToken();
        ExpectName(name, kErrRenameName, "Table name expected, but '%s' found at line %d, column %d");
        NewName = name.Text;
        lexer.GetNextToken();
        return;
    }
    VDBRaiseAtToken(kErrAlterAction,
                    "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d", action);
}

// The text follows AlterType rather than the words typed: ALTER prints as MODIFY, and a key
// without a name still prints as "ADD CONSTRAINT (PRIMARY KEY (a))".
std::string TVDBDDLAlterTable::Print() const
{
    std::string out = "ALTER TABLE ";
    Target.Print(out);
    switch (AlterType) {
    case TAlterType::atAdd:
        return out + " ADD (" + PrintElements() + ")";
    case TAlterType::atAddConstraintPrimaryKey:
    case TAlterType::atAddConstraintForeignKey:
        return out + " ADD CONSTRAINT (" + PrintElements() + ")";
    case TAlterType::atModify:
        return out + " MODIFY (" + PrintElements() + ")";
    case TAlterType::atDrop:
        out += " DROP ";
        AppendNames(out, DropFields);
        return out;
    case TAlterType::atDropConstraint:
        return out + " DROP CONSTRAINT " + ConstraintName + (Cascade ? " CASCADE" : "");
    case TAlterType::atRenameTable:
        return out + " RENAME TO " + NewName;
    case TAlterType::atRenameColumn:
        return out + " RENAME " + OldName + " TO " + NewName;
    }
    // Reached only if AlterType holds none of the values handled above.
    return out;
}

// Serves statements that consist of a verb and one object name, with FVerb telling them apart. It
// starts on the last word of the verb.
void TVDBDDLObjectCommand::Parse()
{
    TVDBLexer& lexer = Lexer();
    const bool isDatabase = FVerb.ends_with("DATABASE");
    // The move stands first in the condition so that it also happens for a database verb. For such
    // a verb IF is not taken as a clause, and the token goes on to the name parser.
    if (lexer.GetNextToken().Is(TRW::rwIF) && !isDatabase) {
        if (!lexer.GetNextToken().Is(TRW::rwEXISTS)) {
            VDBRaiseExpected(kErrIfExists, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "EXISTS", lexer.GetCurrentToken());
        }
        IfExists = true;
        lexer.GetNextToken();
    }
    const TVDBTableReference target = VDBParseTableTarget(lexer);
    // The shared target parser also takes a pseudonym, which has no use here. It was the last
    // token read, so the error points at the one before the current token.
    if (!target.Pseudonym.empty()) {
        VDBRaiseAtToken(kErrObjectName, "Unexpected token '%s' found at line %d, column %d",
                        lexer.TokenAt(lexer.GetCurrentTokenNo() - 1));
    }
    // The same name fills both fields, whatever kind of object the verb is about.
    ObjectName = target.TableName;
    TableName = target.TableName;
    DatabaseName = target.DatabaseName;
    IntoMemory = target.InMemory;
    // Two flags are needed for three cases: CASCADE, RESTRICT or neither word. After any other
    // verb these words are not consumed and stay current.
    if (FVerb == "DROP TABLE" &&
        (lexer.GetCurrentToken().Is(TRW::rwCASCADE) || lexer.GetCurrentToken().Is(TRW::rwRESTRICT))) {
        Cascade = lexer.GetCurrentToken().Is(TRW::rwCASCADE);
        Restrict = !Cascade;
        lexer.GetNextToken();
    }
}

std::string TVDBDDLObjectCommand::Print() const
{
    // With every part present, a drop of a memory table t in database d prints as "DROP TABLE IF
    // EXISTS MEMORY d.t CASCADE".
    std::string out = FVerb + (IfExists ? " IF EXISTS " : " ");
    if (IntoMemory) {
        out += "MEMORY ";
    }
    if (!DatabaseName.empty()) {
        out += DatabaseName + '.';
    }
    out += ObjectName;
    return out + (Cascade ? " CASCADE" : Restrict ? " RESTRICT" : "");
}

// Starts on RENAME, and the word TABLE may be missing. Each side is a single name and not a table
// reference, so a database prefix on the old name fails at the test for TO.
void TVDBDDLRenameTable::Parse()
{
    TVDBLexer& lexer = Lexer();
    if (lexer.GetNextToken().Is(TRW::rwTABLE)) {
        lexer.GetNextToken();
    }
    const TToken& old = lexer.GetCurrentToken();
    ExpectName(old, kErrRenameName, "Table name expected, but '%s' found at line %d, column %d");
    TableName = old.Text;
    if (!lexer.GetNextToken().Is(TRW::rwTO)) {
        VDBRaiseExpected(kErrRenameTo, "Token '%s' expected, but '%s' found at line %d, column %d", "TO",
                         lexer.GetCurrentToken());
    }
    const TToken& name = lexer.GetNextToken();
    ExpectName(name, kErrRenameName, "Table name expected, but '%s' found at line %d, column %d");
    NewName = name.Text;
    lexer.GetNextToken();
}

std::string TVDBDDLRenameTable::Print() const
{
    return "RENAME TABLE " + TableName + " TO " + NewName;
}

// Starts on CREATE and not on INDEX, because UNIQUE may stand between the two.
void TVDBDDLCreateIndex::Parse()
{
    TVDBLexer& lexer = Lexer();
    // With or without UNIQUE, the lexer is on INDEX after this step, so the single move below
    // reaches the index name either way.
    if (lexer.GetNextToken().Is(TRW::rwUNIQUE)) {
        Unique = true;
        lexer.GetNextToken();
    }
    lexer.GetNextToken(); // INDEX, checked by the dispatcher
    const TToken& name = lexer.GetCurrentToken();
    ExpectName(name, kErrIndexName, "Field name expected, but '%s' found at line %d, column %d");
    IndexName = name.Text;
    if (!lexer.GetNextToken().Is(TRW::rwON)) {
        VDBRaiseExpected(kErrIndexOn, "Token '%s' expected, but '%s' found at line %d, column %d", "ON",
                         lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    const TVDBTableReference target = VDBParseTableTarget(lexer);
    TableName = target.TableName;
    DatabaseName = target.DatabaseName;
    IntoMemory = target.InMemory;
    // The lexer must be on the "(" right after the table reference; ReadKeyFields raises
    // otherwise, and also when the list is not closed.
    Fields = ReadKeyFields(lexer);
}

std::string TVDBDDLCreateIndex::Print() const
{
    std::string out = Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    out += IndexName + " ON " + TableName + ' ';
    AppendKeyFields(out, Fields);
    return out;
}

// Starts on INDEX and reads two forms, table.index and index ON table. Whether the first name is
// the table or the index depends on the token after it, so it waits in name until then. Print has
// one form for both: DROP INDEX t.i comes out as DROP INDEX i ON t.
void TVDBDDLDropIndex::Parse()
{
    TVDBLexer& lexer = Lexer();
    const TToken& first = lexer.GetNextToken();
    ExpectName(first, kErrIndexName, "Table name expected, but '%s' found at line %d, column %d");
    std::string name = first.Text;
    if (lexer.GetNextToken().TokenType == TTokenType::tktDot) {
        // table.index
        const TToken& index = lexer.GetNextToken();
        ExpectName(index, kErrIndexName, "Field name expected, but '%s' found at line %d, column %d");
        TableName = std::move(name);
        IndexName = index.Text;
        lexer.GetNextToken();
        return;
    }
    IndexName = std::move(name);
    if (!lexer.GetCurrentToken().Is(TRW::rwON)) {
        VDBRaiseExpected(kErrIndexOn, "Token '%s' expected, but '%s' found at line %d, column %d", "ON",
                         lexer.GetCurrentToken());
    }
    const TToken& table = lexer.GetNextToken();
    ExpectName(table, kErrIndexName, "Table name expected, but '%s' found at line %d, column %d");
    TableName = table.Text;
    lexer.GetNextToken();
}

std::string TVDBDDLDropIndex::Print() const
{
    return "DROP INDEX " + IndexName + " ON " + TableName;
}

// Starts on VIEW. The query is parsed here to check its syntax and to find where it ends; the
// parsed object is dropped on return, and what the statement keeps is the query's text in ViewSQL.
void TVDBDDLCreateView::Parse()
{
    TVDBLexer& lexer = Lexer();
    const TToken& name = lexer.GetNextToken();
    ExpectName(name, kErrObjectName, "Table name expected, but '%s' found at line %d, column %d");
    ViewName = name.Text;
    if (!lexer.GetNextToken().Is(TRW::rwAS)) {
        VDBRaiseExpected(kErrViewAs, "Token '%s' expected, but '%s' found at line %d, column %d", "AS",
                         lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    const TToken& start = lexer.GetCurrentToken();
    if (!start.Is(TRW::rwSELECT) && start.TokenType != TTokenType::tktLeftParenthesis) {
        VDBRaiseExpected(kErrViewQuery, "Token '%s' expected, but '%s' found at line %d, column %d", "SELECT",
                         start);
    }
    // Saving encloses just the parse of the query, so the CREATE VIEW words before it stay out of
    // ViewSQL. It must be switched on before the query is read and off right after it.
    lexer.StartSaveScript();
    TVDBSQLUnion query(lexer, Params());
    query.Parse();
    ViewSQL = lexer.StopSaveScript();
}

std::string TVDBDDLCreateView::Print() const
{
    return "CREATE VIEW " + ViewName + " AS {" + ViewSQL + "}";
}

// Starts on the first word of the statement. START TRANSACTION has a second word to step over,
// while the other verbs may be followed by WORK, which changes nothing and is skipped.
void TVDBTransactionCommand::Parse()
{
    TVDBLexer& lexer = Lexer();
    lexer.GetNextToken();
    if (FVerb == "START TRANSACTION") {
        lexer.GetNextToken(); // TRANSACTION, checked by the dispatcher
    } else if (lexer.GetCurrentToken().Is(TRW::rwWORK)) {
        lexer.GetNextToken();
    }
}
