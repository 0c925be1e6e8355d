-- Application server: the tables the register generator reads besides the company database's own.
-- Portable SQL (SQLite and PostgreSQL). Loaded after schema.sql.

-- Register parameters of a company: what a register header needs beyond the company itself.
-- A company without a row here has no parameters (the server answers "PARAM").
CREATE TABLE PARAMREDF (
    CDEMPRESA     VARCHAR(2)  NOT NULL,
    NRCNPJ        VARCHAR(18) NOT NULL, -- 14 digits, punctuation allowed
    NMRESPONSAVEL VARCHAR(40) NOT NULL,
    NRTELEFONE    VARCHAR(20),          -- up to 12 digits, punctuation allowed
    SGUF          VARCHAR(2)  NOT NULL,
    NMMUNICIPIO   VARCHAR(30) NOT NULL,
    IDVERSAO      VARCHAR(3)  NOT NULL DEFAULT '001',
    CONSTRAINT PK_PARAMREDF PRIMARY KEY (CDEMPRESA),
    CONSTRAINT FK_PARAMREDF_EMPRESA FOREIGN KEY (CDEMPRESA) REFERENCES EMPRESA (CDEMPRESA)
);

-- Fiscal documents of a company. CDINSCRICAO is the code of the state or municipal registration the
-- document belongs to (empty for a company filing as a whole). Dates are 'YYYY-MM-DD'.
CREATE TABLE DOCFISCAL (
    CDEMPRESA   VARCHAR(2)    NOT NULL,
    CDSERIE     VARCHAR(3)    NOT NULL,
    NRDOCUMENTO INTEGER       NOT NULL,
    CDINSCRICAO VARCHAR(16),
    DTEMISSAO   DATE          NOT NULL,
    NRCNPJCPF   VARCHAR(18),             -- counterpart: CNPJ (14 digits) or CPF (11 digits)
    VLTOTAL     NUMERIC(15,2) NOT NULL DEFAULT 0,
    VLBASE      NUMERIC(15,2) NOT NULL DEFAULT 0,
    VLIMPOSTO   NUMERIC(15,2) NOT NULL DEFAULT 0,
    CONSTRAINT PK_DOCFISCAL PRIMARY KEY (CDEMPRESA, CDSERIE, NRDOCUMENTO),
    CONSTRAINT FK_DOCFISCAL_EMPRESA FOREIGN KEY (CDEMPRESA) REFERENCES EMPRESA (CDEMPRESA),
    CONSTRAINT CK_DOCFISCAL_NUMERO CHECK (NRDOCUMENTO BETWEEN 1 AND 999999999),
    CONSTRAINT CK_DOCFISCAL_VALORES CHECK (VLTOTAL >= 0 AND VLBASE >= 0 AND VLIMPOSTO >= 0)
);

-- The register reads a company's documents in its order (date, number, series): the index serves the
-- ORDER BY, so no engine sorts them, and holds every column the register reads, so the read walks the
-- index alone instead of looking each row up in the table (at a million documents that lookup was half
-- of a generation's time on SQLite).
CREATE INDEX IX_DOCFISCAL_EMPRESA_DATA
    ON DOCFISCAL (CDEMPRESA, DTEMISSAO, NRDOCUMENTO, CDSERIE, CDINSCRICAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO);
