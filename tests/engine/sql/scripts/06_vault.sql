-- The application's own statements over the vault's tables.
CREATE TABLE PW (PW_KEY Char(25) NOT NULL, OP_KEY Char(25) NOT NULL, CA_KEY Char(25), PW_Desc Char(100), PW_Username Char(50), PW_Desc2 Char(100), PW_PW Char(50), PW_Text Memo, PW_URL1 Char(120), PW_URL2 Char(120), PW_Mail1 Char(80), PW_Mail2 Char(80), PW_Attach1 Char(255), PW_Attach2 Char(255), PW_Expiration Integer, PW_ExpirationDate Date, PW_RememberExpireDate Integer, PW_CP Boolean, PW_PIN Char(50), PW_PUK Char(50), PW_PUK2 Char(50), CONSTRAINT IDX_PRIMARY PRIMARY KEY (PW_KEY));
CREATE INDEX IDX_User ON PW (OP_KEY);
CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name Char(50), CA_Created DateTime, CA_CP Boolean, OP_KEY Char(25), CONSTRAINT IDX_PRIMARY PRIMARY KEY (CA_KEY));
CREATE INDEX IDX_Cat ON Category (CA_Name);
CREATE TABLE Options (OP_KEY Char(25) NOT NULL, OP_User Char(50), OP_MPW Char(100), OP_WindowMax Boolean, OP_WindowTop Integer, OP_WindowLeft Integer, OP_WindowWidth Integer, OP_WindowHeight Integer, OP_Skin Char(50), OP_SkinDir Char(255), OP_Splitter1Left Integer, OP_CatSortIdx Integer, OP_Timer Integer, OP_MPWCopyShow Boolean, OP_QrySortCatI Integer, OP_QrySortI Integer, OP_QryAscCat Boolean, OP_QryAsc Boolean, OP_QryCat Char(25), OP_EBK Char(255), PRIMARY KEY (OP_KEY));

-- Registration and login.
SELECT OP_KEY FROM Options WHERE OP_User = 'Anna';
=> OP_KEY
INSERT INTO Options (OP_KEY, OP_User, OP_MPW, OP_WindowMax, OP_WindowTop, OP_WindowLeft, OP_WindowWidth, OP_WindowHeight, OP_Skin, OP_Splitter1Left, OP_CatSortIdx, OP_Timer, OP_MPWCopyShow, OP_QrySortCatI, OP_QrySortI, OP_QryAscCat, OP_QryAsc) VALUES ('20261224103000123_Anna', 'Anna', 'v1$c2FsdA==$aGFzaA==', FALSE, 100, 100, 1024, 768, 'Office', 250, 0, 30, TRUE, 1, 0, TRUE, TRUE);
=> 1
INSERT INTO Options (OP_KEY, OP_User, OP_MPW) VALUES ('20261224103000456_Bob', 'Bob O''Brien', 'v1$Ym9i$aGFzaA==');
SELECT OP_KEY, OP_MPW FROM Options WHERE OP_User = 'Bob O''Brien';
=> OP_KEY|OP_MPW
=> 20261224103000456_Bob|v1$Ym9i$aGFzaA==
UPDATE Options SET OP_MPW = 'v1$bmV3$aGFzaA==' WHERE OP_KEY = '20261224103000123_Anna';
=> 1

-- Database update 200.
CREATE TABLE DBUpdate ([DU_Release] Integer NOT NULL, [DU_StartDate] DateTime, [DU_EndDate] DateTime, [DU_Success] Boolean, [DU_Memo] Memo, PRIMARY KEY [IDX_PRIMARY] (DU_Release DESC));
SELECT * FROM DBUpdate ORDER BY DU_Release DESC;
=> DU_Release|DU_StartDate|DU_EndDate|DU_Success|DU_Memo
ALTER TABLE Options ADD COLUMN (OP_OutlookMail Boolean);
ALTER TABLE Options ADD COLUMN (OP_PDFPath Char(255));
ALTER TABLE Options ADD COLUMN (OP_PDFFormat Integer);
ALTER TABLE Options ADD COLUMN (OP_PDFLandscape Boolean);
ALTER TABLE Options ADD COLUMN (OP_PDFOpen Boolean);
ALTER TABLE Options ADD COLUMN (OP_PDFCreated DateTime);
ALTER TABLE Options ADD COLUMN (OP_PWLastChanged DateTime);
ALTER TABLE Options ADD COLUMN (OP_OutlookMail Boolean);
=> error 30735
UPDATE Options SET OP_OutlookMail = TRUE WHERE OP_OutlookMail = TRUE;
=> 0
UPDATE Options SET OP_OutlookMail = FALSE WHERE OP_OutlookMail IS NULL OR OP_OutlookMail = FALSE;
=> 2
INSERT INTO DBUpdate (DU_Release, DU_StartDate, DU_EndDate, DU_Success, DU_Memo) VALUES (200, '24.12.2026 10:00:00', '24.12.2026 10:00:05', TRUE, '');
=> 1
SELECT * FROM DBUpdate ORDER BY DU_Release DESC;
=> DU_Release|DU_StartDate|DU_EndDate|DU_Success|DU_Memo
=> 200|24.12.2026 10:00:00|24.12.2026 10:00:05|True|NULL
SELECT OP_User, OP_MPW, OP_Timer, OP_OutlookMail FROM Options ORDER BY OP_User;
=> OP_User|OP_MPW|OP_Timer|OP_OutlookMail
=> Anna|v1$bmV3$aGFzaA==|30|False
=> Bob O'Brien|v1$Ym9i$aGFzaA==|NULL|False

-- Options of the session.
UPDATE Options SET OP_Timer = 45, OP_MPWCopyShow = TRUE, OP_OutlookMail = FALSE, OP_EBK = 'C:\Users\Anna\book.pdf' WHERE OP_KEY = '20261224103000123_Anna';
=> 1
UPDATE Options SET OP_WindowMax = TRUE, OP_Skin = 'Office', OP_SkinDir = '', OP_Splitter1Left = 250, OP_CatSortIdx = 0, OP_PWLastChanged = '', OP_Timer = 30, OP_MPWCopyShow = FALSE, OP_OutlookMail = TRUE, OP_EBK = '', OP_QryCat = '20261224103000999_Anna' WHERE OP_KEY = '20261224103000123_Anna';
=> 1
SELECT OP_WindowMax, OP_Timer, OP_EBK, OP_QryCat, OP_PWLastChanged FROM Options WHERE OP_KEY = '20261224103000123_Anna';
=> OP_WindowMax|OP_Timer|OP_EBK|OP_QryCat|OP_PWLastChanged
=> True|30|NULL|20261224103000999_Anna|NULL
UPDATE Options SET OP_PDFPath = 'C:\Export\list.pdf', OP_PDFFormat = 2, OP_PDFCreated = '24.12.2026 18:30:00', OP_PDFLandscape = TRUE, OP_PDFOpen = FALSE WHERE OP_User = 'Anna';
=> 1
SELECT OP_PDFPath, OP_PDFCreated FROM Options WHERE OP_KEY = '20261224103000123_Anna';
=> OP_PDFPath|OP_PDFCreated
=> C:\Export\list.pdf|24.12.2026 18:30:00

-- Categories.
INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES ('20261224103000999_Anna', 'Bank', '24.12.2026', FALSE, '20261224103000123_Anna');
=> 1
INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES ('20261224103001000_Anna', 'Mobil', '25.12.2026 08:00:00', TRUE, '20261224103000123_Anna');
INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES ('20261224103001001_Anna', 'arbeit', '23.12.2026', FALSE, '20261224103000123_Anna');
INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES ('20261224103000999_Anna', 'Twice', '24.12.2026', FALSE, '20261224103000123_Anna');
=> error 30319
SELECT CA_KEY FROM Category WHERE LOWER(CA_Name) = 'bank' AND OP_KEY = '20261224103000123_Anna';
=> CA_KEY
=> 20261224103000999_Anna
SELECT CA_KEY FROM Category WHERE (LOWER(CA_Name) = 'bank' AND OP_KEY = '20261224103000123_Anna') OR CA_CP = TRUE ORDER BY CA_KEY;
=> CA_KEY
=> 20261224103000999_Anna
=> 20261224103001000_Anna
SELECT CA_Name, CA_Created FROM Category WHERE OP_KEY = '20261224103000123_Anna' ORDER BY CA_Name;
=> CA_Name|CA_Created
=> arbeit|23.12.2026
=> Bank|24.12.2026
=> Mobil|25.12.2026 08:00:00
SELECT CA_Name FROM Category WHERE OP_KEY = '20261224103000123_Anna' ORDER BY CA_Created DESC;
=> CA_Name
=> Mobil
=> Bank
=> arbeit
UPDATE Category SET CA_Name = 'Bank & Co' WHERE CA_KEY = '20261224103000999_Anna';
=> 1

-- Entries, the entry grid and the reminder list.
INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Desc2, PW_Username, PW_PW, PW_Text, PW_URL1, PW_URL2, PW_Mail1, PW_Mail2, PW_Attach1, PW_Attach2, PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate, PW_CP, PW_PIN, PW_PUK, PW_PUK2) VALUES ('20261224110000000_Anna', '20261224103000123_Anna', '20261224103000999_Anna', 'Bank ''Main''', '', 'anna', 'cGFzcw==', 'line 1', 'https://bank.example', '', 'anna@example.com', '', '', '', 1, '01.01.2000', 14, FALSE, '', '', '');
=> 1
INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Desc2, PW_Username, PW_PW, PW_Text, PW_URL1, PW_URL2, PW_Mail1, PW_Mail2, PW_Attach1, PW_Attach2, PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate, PW_CP, PW_PIN, PW_PUK, PW_PUK2) VALUES ('20261224110000001_Anna', '20261224103000123_Anna', '', 'Phone', '', '', '', 'notes; with -- dashes', '', '', '', '', '', '', 0, '', 0, TRUE, 'MTIzNA==', 'NTY3OA==', 'OTAxMg==');
INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate) VALUES ('20261224110000002_Anna', '20261224103000123_Anna', '20261224103001001_Anna', 'Later', 1, '31.12.2999', 14);
INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc) VALUES ('20261224110000003_Bob', '20261224103000456_Bob', '20261224103000999_Anna', 'Not Anna''s');
SELECT PW.PW_Desc, PW.CA_KEY, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY WHERE PW.OP_KEY = '20261224103000123_Anna' ORDER BY PW_Desc;
=> PW_Desc|CA_KEY|CA_Name
=> Bank 'Main'|20261224103000999_Anna|Bank & Co
=> Later|20261224103001001_Anna|arbeit
=> Phone|NULL|NULL
SELECT PW.PW_KEY, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY WHERE PW.OP_KEY = '20261224103000123_Anna' AND PW.CA_KEY = '20261224103000999_Anna';
=> PW_KEY|CA_Name
=> 20261224110000000_Anna|Bank & Co
SELECT PW.PW_Desc, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY WHERE PW.OP_KEY = '20261224103000123_Anna' AND PW.PW_Expiration = 1 AND PW.PW_RememberExpireDate > 0 AND (PW.PW_ExpirationDate - PW.PW_RememberExpireDate) <= CURRENT_DATE ORDER BY PW.PW_ExpirationDate;
=> PW_Desc|CA_Name
=> Bank 'Main'|Bank & Co
UPDATE PW SET PW_Desc = 'Bank', PW_Desc2 = '', CA_KEY = '20261224103000999_Anna', PW_Username = 'anna', PW_Text = 'multi', PW_Expiration = 1, PW_ExpirationDate = '31.12.2026', PW_RememberExpireDate = 14, PW_PIN = '' WHERE PW_KEY = '20261224110000001_Anna';
=> 1
SELECT PW_Desc, CA_KEY, PW_ExpirationDate, PW_PIN, PW_PUK FROM PW WHERE PW_KEY = '20261224110000001_Anna';
=> PW_Desc|CA_KEY|PW_ExpirationDate|PW_PIN|PW_PUK
=> Bank|20261224103000999_Anna|31.12.2026|NULL|NTY3OA==

-- Deleting a category: its entries lose their category, then the category goes.
SELECT PW_KEY, CA_KEY FROM PW WHERE CA_KEY = '20261224103000999_Anna' ORDER BY PW_KEY;
=> PW_KEY|CA_KEY
=> 20261224110000000_Anna|20261224103000999_Anna
=> 20261224110000001_Anna|20261224103000999_Anna
=> 20261224110000003_Bob|20261224103000999_Anna
UPDATE PW SET CA_KEY = '' WHERE PW_KEY = '20261224110000000_Anna';
=> 1
DELETE FROM Category WHERE CA_KEY = '20261224103000999_Anna' AND OP_KEY = '20261224103000123_Anna';
=> 1
DELETE FROM Category WHERE CA_KEY = '20261224103000999_Anna' AND OP_KEY = '20261224103000123_Anna';
=> 0
DELETE FROM PW WHERE PW_KEY = '20261224110000002_Anna';
=> 1
SELECT PW_KEY, CA_KEY FROM PW WHERE OP_KEY = '20261224103000123_Anna' ORDER BY PW_KEY;
=> PW_KEY|CA_KEY
=> 20261224110000000_Anna|NULL
=> 20261224110000001_Anna|20261224103000999_Anna
