-- The rights of redf_app, the role the application servers serve with, once the tables exist
-- (schema.sql, server_schema.sql, then "redf-appserver --config FILE init" as the owner). It reads the
-- company's tables and its own users, adds to the audit, and keeps the live exports and the login
-- limits; it creates nothing, changes no user, and can neither change nor delete a line of the audit.
GRANT USAGE ON SCHEMA public TO redf_app;
GRANT SELECT ON IMPOSTO, EMPRESA, INSCRESTAD, INSCRMUNICIP, PARAMREDF, DOCFISCAL TO redf_app;
GRANT SELECT ON REDFSCHEMA, REDFUSER TO redf_app;
GRANT SELECT, INSERT ON REDFAUDIT TO redf_app;
GRANT SELECT, INSERT, UPDATE, DELETE ON REDFEXPORT, REDFLIMIT TO redf_app;
