// Lexer of the SQL dialect: cuts a script into commands and each command into tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TVDBSQLParams;
class TVDBVariant;

enum class TTokenType : std::uint8_t
{
    tktNone = 0,
    tktString = 1,
    tktQuotedString = 2,
    tktBracketedString = 3,
    tktInt = 4,
    tktFloat = 5,
    tktReservedWord = 6,
    tktParameter = 7,
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11,
    tktBackQuotedString = 12,
    tktAssign = 13
};

// The keyword list; the ordinal of a word is its value, rwNone marks a token that is no keyword.
enum class TReservedWord : std::uint16_t
{
    rwABSOLUTE = 0,
    rwACTION,
    rwADD,
    rwALL,
    rwALLOCATE,
    rwALTER,
    rwAND,
    rwANY,
    rwARE,
    rwAS,
    rwASC,
    rwASSERTION,
    rwAT,
    rwAUTHORIZATION,
    rwAVG,
    rwBEGIN,
    rwBETWEEN,
    rwBIT,
    rwBIT_LENGTH,
    rwBOTH,
    rwBY,
    rwCASCADE,
    rwCASCADED,
    rwCASE,
    rwCAST,
    rwCATALOG,
    rwCHAR,
    rwCHARACTER,
    rwCHAR_LENGTH,
    rwCHARACTER_LENGTH,
    rwCHECK,
    rwCLOSE,
    rwCOALESCE,
    rwCOLLATE,
    rwCOLLATION,
    rwCOLUMN,
    rwCOMMIT,
    rwCONNECT,
    rwCONNECTION,
    rwCONSTRAINT,
    rwCONSTRAINTS,
    rwCONTINUE,
    rwCONVERT,
    rwCORRESPONDING,
    rwCOUNT,
    rwCREATE,
    rwCROSS,
    rwCURRENT,
    rwCURRENT_DATE,
    rwCURRENT_TIME,
    rwCURRENT_TIMESTAMP,
    rwCURRENT_USER,
    rwCURSOR,
    rwDATE,
    rwDAY,
    rwDEALLOCATE,
    rwDEC,
    rwDECIMAL,
    rwDECLARE,
    rwDEFAULT,
    rwDEFERRABLE,
    rwDEFERRED,
    rwDELETE,
    rwDESC,
    rwDESCRIBE,
    rwDESCRIPTOR,
    rwDIAGNOSTICS,
    rwDISCONNECT,
    rwDISTINCT,
    rwDOMAIN,
    rwDOUBLE,
    rwDROP,
    rwELSE,
    rwEND,
    rwEND_EXEC,
    rwESCAPE,
    rwEXCEPT,
    rwEXCEPTION,
    rwEXEC,
    rwEXECUTE,
    rwEXISTS,
    rwEXTERNAL,
    rwEXTRACT,
    rwFALSE,
    rwFETCH,
    rwFIRST,
    rwFLOAT,
    rwFOR,
    rwFOREIGN,
    rwFOUND,
    rwFROM,
    rwFULL,
    rwGET,
    rwGLOBAL,
    rwGO,
    rwGOTO,
    rwGRANT,
    rwGROUP,
    rwHEX,
    rwHAVING,
    rwHOUR,
    rwIDENTITY,
    rwIF,
    rwIMMEDIATE,
    rwIN,
    rwINDICATOR,
    rwINITIALLY,
    rwINNER,
    rwINPUT,
    rwINSENSITIVE,
    rwINSERT,
    rwINT,
    rwINTEGER,
    rwINTERSECT,
    rwINTERVAL,
    rwINTO,
    rwIS,
    rwISNULL,
    rwISOLATION,
    rwJOIN,
    rwKEY,
    rwLANGUAGE,
    rwLAST,
    rwLEADING,
    rwLEFT,
    rwLEVEL,
    rwLIKE,
    rwLOCAL,
    rwLOWER,
    rwMATCH,
    rwMAX,
    rwMEMORY,
    rwMIME64,
    rwMIN,
    rwMINUS,
    rwMINUTE,
    rwMODULE,
    rwMONTH,
    rwNAMES,
    rwNATIONAL,
    rwNATURAL,
    rwNAnsiChar,
    rwNEXT,
    rwNO,
    rwNOFLUSH,
    rwNOT,
    rwNULL,
    rwNULLIF,
    rwNUMERIC,
    rwOCTET_LENGTH,
    rwOF,
    rwON,
    rwONLY,
    rwOPEN,
    rwOPTION,
    rwOR,
    rwORDER,
    rwOUTER,
    rwOUTPUT,
    rwOVERLAPS,
    rwPAD,
    rwPARTIAL,
    rwPOSITION,
    rwPRECISION,
    rwPREPARE,
    rwPRESERVE,
    rwPRIMARY,
    rwPRIOR,
    rwPRIVILEGES,
    rwPROCEDURE,
    rwPUBLIC,
    rwREAD,
    rwREAL,
    rwREFERENCES,
    rwRELATIVE,
    rwRESTRICT,
    rwREVOKE,
    rwRIGHT,
    rwROLLBACK,
    rwROWS,
    rwSCHEMA,
    rwSCROLL,
    rwSECOND,
    rwSECTION,
    rwSELECT,
    rwSESSION,
    rwSESSION_USER,
    rwSET,
    rwSIZE,
    rwSMALLINT,
    rwSOME,
    rwSPACE,
    rwSQL,
    rwSQLCODE,
    rwSQLERROR,
    rwSQLSTATE,
    rwSTART,
    rwSUBSTRING,
    rwSUM,
    rwSYSTEM_USER,
    rwTABLE,
    rwTEMPORARY,
    rwTHEN,
    rwTIME,
    rwTIMESTAMP,
    rwTIMEZONE_HOUR,
    rwTIMEZONE_MINUTE,
    rwTO,
    rwTOP,
    rwTRAILING,
    rwTRANSACTION,
    rwTRANSLATE,
    rwTRANSLATION,
    rwTRIM,
    rwTRUE,
    rwUNION,
    rwUNIQUE,
    rwUNKNOWN,
    rwUPDATE,
    rwUPPER,
    rwUSAGE,
    rwUSER,
    rwUSING,
    rwVALUE,
    rwVALUES,
    rwVARCHAR,
    rwVARYING,
    rwVIEW,
    rwWHEN,
    rwWHENEVER,
    rwWHERE,
    rwWITH,
    rwWORK,
    rwWRITE,
    rwYEAR,
    rwZONE,
    rwPASSWORD,
    rwBLOBBLOCKSIZE,
    rwBLOBCOMPRESSIONMODE,
    rwBLOBCOMPRESSIONALGORITHM,
    rwLAST_AUTOINC,
    rwMODIFY,
    rwNEW,
    rwINDEX,
    rwNOCASE,
    rwLTRIM,
    rwRTRIM,
    rwPOS,
    rwLENGTH,
    rwSYSDATE,
    rwNOW,
    rwTOBLOB,
    rwTODATE,
    rwTOSTRING,
    rwAUTOINDEXES,
    rwNOAUTOINDEXES,
    rwINCREMENT,
    rwLASTVALUE,
    rwMAXVALUE,
    rwMINVALUE,
    rwCYCLED,
    rwNOMAXVALUE,
    rwNOMINVALUE,
    rwNOCYCLED,
    rwINITIALVALUE,
    rwRENAME,
    rwQUARTER,
    rwWEEKDAY,
    rwDAYOFWEEK,
    rwDAYNAME,
    rwMONTHNAME,
    rwMSECOND,
    rwABS,
    rwCEILING,
    rwCEIL,
    rwFLOOR,
    rwMOD,
    rwPOWER,
    rwPOW,
    rwRANDOM,
    rwRAND,
    rwROUND,
    rwSIGN,
    rwTRUNCATE,
    rwTRUNC,
    rwSHL,
    rwSHR,
    rwXOR,
    rwDATABASE,
    rwFILE,
    rwPAGESIZE,
    rwMAXSESSIONSCOUNT,
    rwCUMSUM,
    rwCUMPROD,
    rwGROUP_CONCAT,
    rwCOMMENT,
    rwTABLES,
    rwFUNCTION,
    rwVAR,
    rwRESULT,
    rwFIXEDCHAR,
    rwVARCHAR2,
    rwSTRING,
    rwWIDECHAR,
    rwFIXEDWIDECHAR,
    rwWIDESTRING,
    rwWIDEVARCHAR,
    rwSIGNEDINT16,
    rwSIGNEDINT32,
    rwSIGNEDINT64,
    rwLARGEINT,
    rwINT64,
    rwUNSIGNEDINT16,
    rwWORD,
    rwSIGNEDINT8,
    rwSHORTINT,
    rwUNSIGNEDINT8,
    rwBYTE,
    rwUNSIGNEDINT32,
    rwCARDINAL,
    rwAUTOINC,
    rwAUTOINCSHORTINT,
    rwAUTOINCSMALLINT,
    rwAUTOINCINTEGER,
    rwAUTOINCLARGEINT,
    rwAUTOINCBYTE,
    rwAUTOINCWORD,
    rwAUTOINCCARDINAL,
    rwSINGLE,
    rwEXTENDED,
    rwLOGICAL,
    rwBOOLEAN,
    rwBOOL,
    rwCURRENCY,
    rwMONEY,
    rwDATETIME,
    rwBYTES,
    rwVARBYTES,
    rwGRAPHIC,
    rwMEMO,
    rwCLOB,
    rwFORMATTEDMEMO,
    rwWIDEMEMO,
    rwWIDECLOB,
    rwDATEADD,
    rwDATEDIFF,
    rwWEEK,
    rwMILLISECOND,
    rwFLUSH,
    rwEMPTY,
    rwIFNULL,
    rwDAYOFYEAR,
    rwISOWEEK,
    rwSTDDEV,
    rwSTDEV,
    rwCONCAT,
    rwASCII,
    rwCHR,
    rwREPEAT,
    rwREPLACE,
    rwEXP,
    rwLOG,
    rwLN,
    rwLOG10,
    rwCOS,
    rwSIN,
    rwACOS,
    rwASIN,
    rwATAN,
    rwATAN2,
    rwCOT,
    rwTAN,
    rwSQR,
    rwSQRT,
    rwSQUARE,
    rwDEGREES,
    rwRADIANS,
    rwPI,
    rwDIV,
    rwNone = 379
};

inline constexpr std::size_t kReservedWordCount = 379;

// Text of a keyword ("SELECT" for rwSELECT); empty for rwNone.
[[nodiscard]] std::string_view VDBReservedWordText(TReservedWord word) noexcept;
// The keyword that an (unquoted) word spells, without regard to case, or rwNone.
[[nodiscard]] TReservedWord VDBFindReservedWord(std::string_view word) noexcept;
// UTF-8 to UTF-16; a malformed byte stands for itself.
[[nodiscard]] std::u16string VDBUTF8ToUTF16(std::string_view text);

// CRC-32 (reflected 0xEDB88320, start 0, no final inversion) over the UTF-16LE bytes of the
// upper-cased name; identifies keywords and parameters.
[[nodiscard]] std::uint32_t VDBNameCRC(std::string_view name);

// One token of a command. Texts are UTF-8, without quotes, brackets or the parameter colon.
struct TToken
{
    TTokenType TokenType = TTokenType::tktNone;
    bool Parameter = false;
    TReservedWord ReservedWord = TReservedWord::rwNone;
    std::string Text;
    std::int32_t LineNum = 0;
    std::int32_t ColumnNum = 0;
    // A parameter token's value from the lexer's parameter list (NULL bftUnknown when the list has no
    // such name); none without a list.
    std::shared_ptr<const TVDBVariant> ParamValue;

    [[nodiscard]] bool Is(TReservedWord word) const noexcept
    {
        return TokenType == TTokenType::tktReservedWord && ReservedWord == word;
    }
    // A plain word or operator token with exactly this text.
    [[nodiscard]] bool IsSymbol(std::string_view symbol) const noexcept
    {
        return TokenType == TTokenType::tktString && Text == symbol;
    }
    [[nodiscard]] bool IsEnd() const noexcept { return TokenType == TTokenType::tktNone; }
};

// Reads a script command by command. The tokens of a command live until the next GetNextCommand.
// Past the last token of a command the cursor yields an end token (tktNone) that carries the
// position where the command ended. Not thread-safe; one parser uses it at a time.
class TVDBLexer
{
public:
    // params: the values that parameter tokens take; not owned, may be null.
    explicit TVDBLexer(std::string script, const TVDBSQLParams* params = nullptr);

    // Reads the next command and puts the cursor on its first token; false when the command is empty,
    // which ends the script. Raises EVDBException for unpaired parentheses, an unterminated string or
    // an invalid number.
    bool GetNextCommand();

    [[nodiscard]] const TToken& GetCurrentToken() const noexcept;
    // Moves the cursor one token forward and returns that token (the end token past the last).
    const TToken& GetNextToken() noexcept;
    [[nodiscard]] const TToken& LookNextToken() const noexcept;
    [[nodiscard]] int GetCurrentTokenNo() const noexcept { return FCurrentTokenNo; }
    const TToken& SetCurrentTokenNo(int no) noexcept;
    [[nodiscard]] int NumTokens() const noexcept { return static_cast<int>(FTokens.size()); }
    [[nodiscard]] const TToken& TokenAt(int no) const noexcept;
    [[nodiscard]] int CommandNo() const noexcept { return FCommandNo; }

    // Source text of the current command from where saving started to the current token, with a
    // directly following ';' and CR included; used by statements that keep their own text.
    void StartSaveScript();
    [[nodiscard]] std::string StopSaveScript();

    // The current token is a comparison or a Boolean operator (AND, BETWEEN, IN, IS, LIKE, OR, NOT LIKE).
    [[nodiscard]] bool VDBIsBoooleanOperator() const noexcept;

private:
    std::string FScript;
    const TVDBSQLParams* LParams;
    std::size_t FPos = 0;
    std::int32_t FLine = 1;
    std::int32_t FColumn = 1;
    int FCommandNo = -1;
    std::vector<TToken> FTokens;
    std::vector<std::size_t> FTokenStarts; // byte offset of each token's first character
    std::vector<std::size_t> FTokenEnds;   // byte offset after each token
    int FCurrentTokenNo = 0;
    TToken FEndToken;
    std::size_t FCommandEnd = 0;
    bool FSaving = false;
    std::size_t FSaveStart = 0;
};
