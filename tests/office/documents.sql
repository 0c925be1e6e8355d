-- 100,000 documents of company 01 under registration 110042490114, spread over the first quarter of 2026
-- (series 9, so they do not meet the demo's own documents). PostgreSQL.
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
SELECT '01', '9', i, '110042490114', DATE '2026-01-01' + (i % 90),
       CASE WHEN i % 3 = 0 THEN '12345678909' ELSE lpad((i * 7919 % 100000000000000)::text, 14, '0') END,
       (i % 500000) / 100.0 + 10, (i % 400000) / 100.0, (i % 72000) / 100.0
FROM generate_series(1, 100000) AS i;
